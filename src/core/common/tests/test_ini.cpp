/*
 * Parses short INI texts and checks what the lookups return: sections in file order, keys matched
 * without regard to case, and values from [DEFAULT] showing through in the other sections. Further
 * tests cover text that must be refused, edits that have to survive to_text and a second parse,
 * files with a byte order mark, very long lines, and values containing characters that could pass
 * for comments.
 */
#include "core/common/ini.h"

#include "core/common/errors.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fstream>

using tarnis::ini::IniDocument;

TEST(IniDocument, DefaultSectionCaseAndOrder)
{
    const auto doc = IniDocument::parse(
        "; comment\n"
        "[DEFAULT]\n"
        "Shared = from default\n"
        "Over = default\n"
        "[Global]\n"
        "Name =   HalmerSim  \n"
        "# another comment\n"
        "[01.04.00]\n"
        "zeta = 1.0.0\n"
        "OVER = section\n"
        "alpha = 2.0.0-2.1.0\n"
        "[empty]\n");
    // File order is kept, not sorted order, which would put "01.04.00" first. DEFAULT is not
    // listed as a section.
    EXPECT_EQ(doc.sections(), (std::vector<std::string>{"Global", "01.04.00", "empty"}));
    EXPECT_TRUE(doc.has_section("empty"));
    EXPECT_FALSE(doc.has_section("DEFAULT"));
    EXPECT_FALSE(doc.has_section("global"));  // section names are exact
    EXPECT_EQ(doc.get("Global", "name"), "HalmerSim");
    EXPECT_EQ(doc.get("Global", "NAME"), "HalmerSim");
    EXPECT_EQ(doc.get("Global", "shared"), "from default");
    EXPECT_EQ(doc.get("empty", "over"), "default");
    EXPECT_EQ(doc.get("01.04.00", "over"), "section");
    // Defaults only fill in for sections that exist: "shared" has a default, yet an unknown
    // section still yields nothing.
    EXPECT_FALSE(doc.get("missing", "shared").has_value());
    EXPECT_FALSE(doc.get("Global", "absent").has_value());
    const IniDocument::Items items = doc.items("01.04.00");
    // The section's own keys come first in file order and in lower case, followed by the defaults
    // it doesn't override. "over" is therefore listed once, in its section position with the
    // section's value, and only "shared" is added at the end.
    const IniDocument::Items expected{
        {"zeta", "1.0.0"}, {"over", "section"}, {"alpha", "2.0.0-2.1.0"}, {"shared", "from default"}};
    EXPECT_EQ(items, expected);
    EXPECT_EQ(doc.defaults(), (IniDocument::Items{{"shared", "from default"}, {"over", "default"}}));
    EXPECT_TRUE(IniDocument::parse("[A]\nx = 1\n").defaults().empty());
}

TEST(IniDocument, MalformedTextIsAValueError)
{
    const char* cases[] = {
        "[A]\nx = 1\n[B]\ny = 2\n[A]\nz = 3\n",  // section twice
        "[A]\n[A]\n",                            // empty section twice
        "[A]\nkey = 1\nKEY = 2\n",               // key twice (case-insensitive)
        "x = 1\n[A]\n",                          // key before any section
        "[A]\njust a line\n",                    // no separator
        "[A\nx = 1\n",                           // unclosed header
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(IniDocument::parse(text), tarnis::ValueError);
    }
    // Lines up to 1 MiB are read (src/core/common/tests/test_ini.cpp); longer ones are refused.
    EXPECT_THROW(IniDocument::parse("[A]\nx = " + std::string(2 << 20, 'v') + "\n"), tarnis::ValueError);
}

TEST(IniDocument, ContinuationLinesAndRoundTrip)
{
    // The indented line continues the value above it: it is joined with a newline and loses its
    // indentation.
    auto doc = IniDocument::parse("[A]\nlist = one\n  two\nnext = 3\n");
    EXPECT_EQ(doc.get("A", "list"), "one\ntwo");
    EXPECT_EQ(doc.get("A", "next"), "3");

    // Setting a key in an unknown section creates that section, here after A.
    doc.set("B", "Frequency", "100Hz");
    doc.set("A", "next", "4");
    doc.set("DEFAULT", "d", "x");
    // Comparing the items of A also covers the two-line value of "list", which has to be written
    // so that it reads back as a continuation and not as a line of its own.
    const auto back = IniDocument::parse(doc.to_text());
    EXPECT_EQ(back.sections(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(back.items("A"), doc.items("A"));
    EXPECT_EQ(back.get("B", "frequency"), "100Hz");
    EXPECT_EQ(back.get("B", "d"), "x");
}

TEST(IniDocument, ReadsFilesWithBomAndReportsUnreadableOnes)
{
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("a.ini").toStdString();
    // The temporary stream is destroyed at the end of this statement, so the file is complete and
    // closed before it is read.
    std::ofstream(path) << "\xEF\xBB\xBF[Global]\nName = x\n";
    EXPECT_EQ(IniDocument::read_file(path).get("Global", "Name"), "x");
    EXPECT_THROW(IniDocument::read_file(path + ".missing"), tarnis::OSError);
}

// A line of 199 characters or more (a comment too) used to make the file "malformed", so that
// cur.ini broke the start; lines of any reasonable length are read now.
TEST(IniLines, LongLinesAndCommentsAreRead)
{
    // The length counts the value alone. "key = " adds 6 characters, so the shortest key line has
    // 204 and the comment lines have length + 2.
    for (std::size_t length : {198u, 199u, 200u, 4096u, 65536u, 300000u}) {
        SCOPED_TRACE(length);
        const std::string value(length, 'v');
        const IniDocument doc = IniDocument::parse("; " + std::string(length, 'c') + "\n[A]\nkey = " + value + "\n# " +
                                                   std::string(length, 'h') + "\nnext = 1\n");
        EXPECT_EQ(doc.get("A", "key"), value);
        EXPECT_EQ(doc.get("A", "next"), "1");
    }
    try {
        IniDocument::parse("[A]\nok = 1\nkey = " + std::string(IniDocument::kMaxLineBytes, 'v') + "\n");
        ADD_FAILURE() << "parsed";
    } catch (const tarnis::ValueError& e) {
        EXPECT_STREQ(e.what(), "Line is too long (line 3)");
    }
}

// Only the surrounding blanks are removed from values: " ; note" used to be cut away, so that
// "1.0.0 ; old" matched the version 1.0.0.
TEST(IniLines, ValuesKeepEverythingButSurroundingBlanks)
{
    struct Case {
        const char* line;
        const char* value;
    };
    // Only the first "=" separates key and value, so "v = x=y" gives "x=y". A key with nothing
    // after the "=" has an empty value, which differs from a missing key.
    const Case cases[] = {{"v = 1.0.0 ; old", "1.0.0 ; old"},
                          {"v = 1.0.0;old", "1.0.0;old"},
                          {"v =   spaced  \t", "spaced"},
                          {"v = a # b", "a # b"},
                          {"v = x=y", "x=y"},
                          {"v =", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(IniDocument::parse(std::string("[A]\n") + c.line + "\n").get("A", "v"), c.value);
    }
    // A section header keeps its name whole as well.
    EXPECT_TRUE(IniDocument::parse("[A ; b]\nv = 1\n").has_section("A ; b"));
}
