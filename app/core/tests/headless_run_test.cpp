/*
 * Checks the headless runner's answers-file parser, and that runJobHeadless refuses a missing job
 * file or a bad answers file with exit code 2 and writes the reason to its error stream.
 */
#include "vardo/app/headless_run.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace vardo::app {
namespace {

TEST(HeadlessRun, AnswersFileWordsInOrder) {
    std::string error;
    // '#' lines and blank lines are skipped, CR LF and surrounding spaces are trimmed, and each
    // remaining word becomes one Answer, in file order.
    auto a = parseAnswers("# copies question\nyes\r\n\n  ok \ncancel\nno\nretry", &error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(*a, (std::deque<Answer>{Answer::Yes, Answer::Ok, Answer::Cancel, Answer::No, Answer::Retry}));
    EXPECT_FALSE(parseAnswers("yes\nmaybe\n", &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    // Empty text is a valid, empty answer list rather than a failure.
    EXPECT_TRUE(parseAnswers("", &error)->empty());
}

TEST(HeadlessRun, UnreadableJobFileOrAnswersAreRefusedBeforeAnyDrive) {
    test::TempDir dir;
    char* outText = nullptr;
    size_t outSize = 0;
    // open_memstream collects each stream in memory; the buffers are complete only after fclose.
    std::FILE* out = open_memstream(&outText, &outSize);
    char* errText = nullptr;
    size_t errSize = 0;
    std::FILE* err = open_memstream(&errText, &errSize);
    HeadlessOptions o;
    o.jobFiles = {dir / "missing.qoj"};
    EXPECT_EQ(runJobHeadless(o, out, err), 2);
    std::ofstream(dir / "answers.txt") << "perhaps\n";
    o.answersFile = dir / "answers.txt";
    EXPECT_EQ(runJobHeadless(o, out, err), 2);
    std::fclose(out);
    std::fclose(err);
    const std::string errors(errText, errSize);
    EXPECT_NE(errors.find("missing.qoj"), std::string::npos) << errors;
    EXPECT_NE(errors.find("perhaps"), std::string::npos) << errors;
    std::free(outText);
    std::free(errText);
}

}  // namespace
}  // namespace vardo::app
