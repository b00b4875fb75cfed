// The manual page and --help tell of the same options and of the same --info fields.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/BatchOptions.h"

namespace corvalen::testing {
namespace {

std::string ManPage() {
    std::ifstream in(std::string(CORVALEN_SOURCE_DIR) + "/cli/corvalen-batch.1.in", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.insert((*it)[1].str());
    return found;
}

// The names of a comma-separated list, up to its first "." or ";".
std::set<std::string> Fields(std::string list) {
    list = list.substr(0, list.find_first_of(".;"));
    std::set<std::string> names;
    for (const std::string& name : Matches(list, std::regex("([a-z_]+)"))) names.insert(name);
    return names;
}

TEST(BatchDocs, ManPageAndHelpListTheSameOptionsAndInfoFields) {
    const std::string man = ManPage();
    ASSERT_FALSE(man.empty());
    const std::string help = cli::HelpText();
    const std::set<std::string> manOptions = Matches(man, std::regex(R"(\\-\\-([a-z][a-z\\-]*[a-z]))"));
    std::set<std::string> manNames;
    for (std::string name : manOptions) {
        name = std::regex_replace(name, std::regex(R"(\\-)"), "-");
        manNames.insert(name);
    }
    const std::set<std::string> helpNames = Matches(help, std::regex(R"(--([a-z][a-z-]*[a-z]))"));
    EXPECT_EQ(manNames, helpNames);
    EXPECT_TRUE(helpNames.count("fit-width") && helpNames.count("record") && helpNames.count("jobs"));

    // The --info fields: the man page's paragraph after ".B \-\-info", --help's text after its
    // "--info" up to the end of the list.
    const std::size_t manInfo = man.find(".B \\-\\-info\nEvery spectrum after processing:");
    ASSERT_NE(manInfo, std::string::npos);
    const std::string manList = man.substr(man.find(':', manInfo) + 1);
    const std::size_t helpInfo = help.find("--info                every spectrum after processing:");
    ASSERT_NE(helpInfo, std::string::npos);
    const std::string helpList = help.substr(help.find(':', helpInfo) + 1);
    const std::set<std::string> fields = Fields(helpList);
    EXPECT_EQ(Fields(manList), fields);
    EXPECT_EQ(fields.size(), 13u);
    EXPECT_TRUE(fields.count("input_calibration") && fields.count("max_position"));
    // The fields of template alignment, after the list in both.
    for (const std::string& list : {manList, helpList}) {
        const std::string rest = list.substr(list.find(';'));
        EXPECT_NE(rest.find("time_zero"), std::string::npos);
        EXPECT_NE(rest.find("time_zero_sd"), std::string::npos);
    }
}

}  // namespace
}  // namespace corvalen::testing
