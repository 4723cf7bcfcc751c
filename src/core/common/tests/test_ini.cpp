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
    EXPECT_EQ(doc.sections(), (std::vector<std::string>{"Global", "01.04.00", "empty"}));
    EXPECT_TRUE(doc.has_section("empty"));
    EXPECT_FALSE(doc.has_section("DEFAULT"));
    EXPECT_FALSE(doc.has_section("global"));  // section names are exact
    EXPECT_EQ(doc.get("Global", "name"), "HalmerSim");
    EXPECT_EQ(doc.get("Global", "NAME"), "HalmerSim");
    EXPECT_EQ(doc.get("Global", "shared"), "from default");
    EXPECT_EQ(doc.get("empty", "over"), "default");
    EXPECT_EQ(doc.get("01.04.00", "over"), "section");
    EXPECT_FALSE(doc.get("missing", "shared").has_value());
    EXPECT_FALSE(doc.get("Global", "absent").has_value());
    const IniDocument::Items items = doc.items("01.04.00");
    const IniDocument::Items expected{
        {"zeta", "1.0.0"}, {"over", "section"}, {"alpha", "2.0.0-2.1.0"}, {"shared", "from default"}};
    EXPECT_EQ(items, expected);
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
    EXPECT_THROW(IniDocument::parse("[A]\nx = " + std::string(300, 'v') + "\n"), tarnis::ValueError);
}

TEST(IniDocument, ContinuationLinesAndRoundTrip)
{
    auto doc = IniDocument::parse("[A]\nlist = one\n  two\nnext = 3\n");
    EXPECT_EQ(doc.get("A", "list"), "one\ntwo");
    EXPECT_EQ(doc.get("A", "next"), "3");

    doc.set("B", "Frequency", "100Hz");
    doc.set("A", "next", "4");
    doc.set("DEFAULT", "d", "x");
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
    std::ofstream(path) << "\xEF\xBB\xBF[Global]\nName = x\n";
    EXPECT_EQ(IniDocument::read_file(path).get("Global", "Name"), "x");
    EXPECT_THROW(IniDocument::read_file(path + ".missing"), tarnis::OSError);
}
