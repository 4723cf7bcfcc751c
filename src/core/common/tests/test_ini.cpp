#include "core/common/errors.h"
#include "core/common/ini.h"

#include <gtest/gtest.h>

using tarnis::ini::IniDocument;

// A line of 199 characters or more (a comment too) used to make the file "malformed", so that
// cur.ini broke the start; lines of any reasonable length are read now.
TEST(IniLines, LongLinesAndCommentsAreRead)
{
    for (std::size_t length : {198u, 199u, 200u, 4096u, 65536u, 300000u}) {
        SCOPED_TRACE(length);
        const std::string value(length, 'v');
        const IniDocument doc = IniDocument::parse("; " + std::string(length, 'c') + "\n[A]\nkey = " + value +
                                                   "\n# " + std::string(length, 'h') + "\nnext = 1\n");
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
