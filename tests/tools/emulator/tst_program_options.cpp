// The command line and the card's dump file as the emulator and the virtual
// PC/SC reader take them.
#include "tools/childproc/ProgramOptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool parse(childproc::ProgramOptions &options, std::vector<std::string> args)
{
    args.insert(args.begin(), "program");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    return options.Parse(static_cast<int>(argv.size()), argv.data());
}

TEST(ProgramOptions, ValuesSwitchesAndWhatIsRefused)
{
    childproc::ProgramOptions options({ "--link", "--card" }, { "--stay" });
    ASSERT_TRUE(parse(options, { "--card", "a b.mfd", "--stay", "--link", "/tmp/x" }));
    EXPECT_EQ(options.Value("--link"), "/tmp/x");
    EXPECT_EQ(options.Value("--card"), "a b.mfd");
    EXPECT_TRUE(options.Has("--stay"));
    EXPECT_EQ(options.Value("--log", "none"), "none");

    for (const std::vector<std::string> &bad :
        { std::vector<std::string> { "--link" }, { "--other" }, { "link", "/tmp/x" }, { "--stay", "yes" } }) {
        childproc::ProgramOptions again({ "--link", "--card" }, { "--stay" });
        EXPECT_FALSE(parse(again, bad)) << bad[0];
    }
    childproc::ProgramOptions none({ "--link" }, {});
    ASSERT_TRUE(parse(none, {}));
    EXPECT_FALSE(none.Has("--link"));
}

TEST(CardOfDump, AMissingFileGetsABlankCardSavedThereAndAnotherIsRead)
{
    char pattern[] = "/tmp/varnel-dump-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern, path = dir + "/card.mfd";
    std::string error;
    const auto blank = childproc::CardOfDump(path, error);
    ASSERT_TRUE(blank.has_value()) << error;
    const auto again = childproc::CardOfDump(path, error);
    ASSERT_TRUE(again.has_value()) << error;
    EXPECT_EQ(again->Memory(), blank->Memory()) << "the saved card is read back";

    const std::string broken = dir + "/short.mfd";
    std::FILE *out = std::fopen(broken.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("too short", out);
    std::fclose(out);
    EXPECT_FALSE(childproc::CardOfDump(broken, error).has_value());
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(childproc::CardOfDump(dir + "/no-such-folder/card.mfd", error).has_value());

    ::unlink(path.c_str());
    ::unlink(broken.c_str());
    ::rmdir(dir.c_str());
}

} // namespace
