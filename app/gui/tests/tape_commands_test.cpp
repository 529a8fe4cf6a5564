// The DLT tape commands of the Tools menu, driven through their actions offscreen with the
// program, the picker and the messages scripted.
#include <gtest/gtest.h>

#include <QAction>

#include "gui_app.h"
#include "shell/main_window.h"
#include "shell/menu_builder.h"
#include "tools/tape_commands.h"

using namespace vardo::gui;

namespace {

struct ScriptedPrompter : vardo::app::Prompter {
    std::vector<std::string> told;
    // Every message is recorded in order for the tests to compare.
    void tell(std::string_view text, vardo::app::MessageIcon) override { told.emplace_back(text); }
    vardo::app::Answer ask(std::string_view, vardo::app::Buttons, vardo::app::MessageIcon,
                           vardo::app::Answer) override {
        // Every question is answered Cancel.
        return vardo::app::Answer::Cancel;
    }
};

struct Scripted {
    std::optional<vardo::app::TapeDrive> drive;
    QString picked;
    QString caption;
    std::vector<std::string> written, busy;
    // The port's four callbacks are, in order: drive detection (whatever `drive` holds now), the
    // writer, the file picker and the busy text.
    TapeCommandsPort port() {
        return {[this] { return drive; },
                [this](const std::string& image, const vardo::app::TapeObserver& o) {
                    // The writer records the image, reports one status text through the observer
                    // and succeeds with the message the tests expect told.
                    written.push_back(image);
                    o.status("テープに書き込み中");
                    return vardo::app::TapeResult{true, "正常に終了しました。"};
                },
                [this](const QString& c) {
                    caption = c;
                    // The caption is kept so a test can tell that the picker was shown; an empty
                    // `picked` stands for a cancelled picker.
                    return picked;
                },
                [this](std::string_view text) { busy.emplace_back(text); }};
    }
};

TEST(TapeCommands, DetectTellsTheDriveOrItsAbsence) {
    test::app();
    MainWindow w;
    Scripted s;
    ScriptedPrompter prompter;
    connectTapeCommands(w, s.port(), prompter);
    QAction* detect = findAction(&w, "mnuDltDetect");
    ASSERT_TRUE(detect);
    EXPECT_TRUE(detect->isEnabled());
    // With `drive` empty this first trigger tells the absence; the second trigger, made after a
    // drive is set, tells the drive's description.
    detect->trigger();
    s.drive = vardo::app::TapeDrive{3, "Host:0 ID:5 - QUANTUM DLT8000 0232"};
    detect->trigger();
    EXPECT_EQ(prompter.told, (std::vector<std::string>{"DLTドライブが接続されていません。",
                                                      "Host:0 ID:5 - QUANTUM DLT8000 0232"}));
}

TEST(TapeCommands, TrackImageIsPickedWrittenAndTheResultTold) {
    test::app();
    MainWindow w;
    Scripted s;
    ScriptedPrompter prompter;
    connectTapeCommands(w, s.port(), prompter);
    QAction* save = findAction(&w, "mnuDltTrackImage");
    ASSERT_TRUE(save);

    save->trigger();  // no drive: nothing is picked
    EXPECT_EQ(prompter.told, std::vector<std::string>{"DLTドライブが接続されていません。"});
    EXPECT_TRUE(s.caption.isEmpty());

    s.drive = vardo::app::TapeDrive{3, "Host:0 ID:5 - QUANTUM DLT8000 0232"};
    save->trigger();  // the picker cancelled: nothing is written
    EXPECT_EQ(s.caption, "トラックイメージをテープに保存");
    EXPECT_TRUE(s.written.empty());

    s.picked = "/images/disc.iso";
    save->trigger();
    EXPECT_EQ(s.written, std::vector<std::string>{"/images/disc.iso"});
    // The busy text is the writer's status followed by an empty text, so the busy display is
    // cleared once the write ends.
    EXPECT_EQ(s.busy, (std::vector<std::string>{"テープに書き込み中", ""}));
    // The writer's result message is the last one told.
    EXPECT_EQ(prompter.told.back(), "正常に終了しました。");
}

}  // namespace
