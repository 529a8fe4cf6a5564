/*
 * Checks the main window's menu bar against the menu description: the window's name and title, the
 * order of the top-level menus, each item's caption and shortcut, and what the submenus hold. It
 * also checks the rules on the entries that mainMenus builds and the site parsing that feeds them.
 * The window tests call app() before building a MainWindow. The last two tests call mainMenus and
 * parseInternetSites directly and need no window.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <set>

#include "gui_app.h"
#include "shell/main_menu.h"
#include "shell/main_window.h"
#include "shell/menu_builder.h"

using namespace vardo::gui;

namespace {

using test::app;

// Walks a MenuEntry tree depth-first, each parent before its children. A separator is skipped
// together with any children it holds, so separators never count in the uniqueness check.
void collectNames(const std::vector<MenuEntry>& entries, std::vector<std::string>& names) {
    for (const auto& e : entries) {
        if (e.isSeparator()) continue;
        names.push_back(e.name);
        collectNames(e.children, names);
    }
}

}  // namespace

TEST(MainMenu, TitleAndMenuBarInOrder) {
    app();
    MainWindow w;
    EXPECT_EQ(w.objectName(), "frmMain");
    EXPECT_EQ(w.windowTitle(), "Quelto VardoCD Plus");
    QStringList titles;
    // menuBar()->actions() lists the top-level menus in display order, so comparing the whole list
    // also checks their order; text() keeps the & accelerator markers.
    for (QAction* a : w.menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"ファイル(&F)", "編集(&E)", "ドライブ(&D)", "ロボット(&R)", "表示(&V)",
                                   "ツール(&T)", "ウィンドウ(&W)", "ヘルプ(&H)"}));
}

TEST(MainMenu, ItemsCarryTheirCaptionsAndShortcuts) {
    app();
    MainWindow w;
    struct Case {
        const char* name;
        const char* text;
        const char* shortcut;
    } cases[] = {
        {"mnuNewCopyJob", "ディスクバックアップ(&C)", "Ctrl+C"},
        {"mnuNewStreamJob", "ストリーム(T)", "Ctrl+T"},
        {"mnuNewVideoCDJob", "VideoCD(&V)", "Ctrl+K"},
        {"mnuOpenJob", "ジョブを開く(&O)...", "Ctrl+O"},
        {"mnuGo", "作成", "F6"},
        {"mnuStop", "停止", "Ctrl+F7"},
        {"mnuPaste", "貼り付け(&P)", "Ctrl+V"},
        {"mnuRefresh", "更新(&R)", "F5"},
        {"mnuDiscExplorer", "ディスクエクスプローラ(&E)", "F4"},
        {"mnuRoboReject", "拒否", "Ctrl+F12"},
        {"mnuSelectReader", "ソースドライブの選択/選択解除(&D)", "Shift+F8"},
        {"mnuLaunchMediaPlayer", "メディアプレーヤー(&P)", "Shift+F7"},
        {"mnuTileExplorer", "エクスプローラのタイル表示(&T)", "Ctrl+F9"},
        {"mnuOptions", "オプション(&O)...", "F3"},
        {"mnuCloseAll", "全て閉じる(&A)", ""},
        {"mnuAbout", "バージョン情報(&A)...", ""},
        {"mnuStarter", "スタータ(&T) VardoCD Plus", ""},
    };
    for (const auto& c : cases) {
        // ASSERT_NE stops the whole test at the first missing item. The item's name is streamed
        // into every failure so the failing case can be identified.
        QAction* a = findAction(&w, c.name);
        ASSERT_NE(a, nullptr) << c.name;
        EXPECT_EQ(a->text(), QString::fromUtf8(c.text)) << c.name;
        // An empty shortcut string builds an empty QKeySequence, so the last three cases check
        // that those items have no shortcut at all.
        EXPECT_EQ(a->shortcut(), QKeySequence(c.shortcut)) << c.name;
    }
}

TEST(MainMenu, SubmenusAndTheirItems) {
    app();
    MainWindow w;
    // Gives the captions of a named submenu without its separators. A missing menu records a
    // failure and gives an empty list instead of being dereferenced.
    auto itemsOf = [&](const char* menuName) {
        QStringList out;
        auto* menu = w.findChild<QMenu*>(menuName);
        EXPECT_NE(menu, nullptr) << menuName;
        if (menu)
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) out << a->text();
        return out;
    };
    // Only the number of new-job kinds is checked, not their captions.
    EXPECT_EQ(itemsOf("mnuNewJob").size(), 7);
    EXPECT_EQ(itemsOf("mnuLoadWorkspace"), (QStringList{"&1", "&2", "&3", "&4", "&5", "&6", "&7", "&8"}));
    EXPECT_EQ(itemsOf("mnuErase"), (QStringList{"クイック消去(&Q)...", "フル消去(&F)..."}));
    EXPECT_EQ(itemsOf("mnuRobot"), (QStringList{"サービス(&S)...", "手動操作(&M)...", "オプション(&O)..."}));
    // The product's internet sites fill their menu, with the address as the item's data.
    auto sites = w.findChild<QMenu*>("mnuInternetSites");
    ASSERT_NE(sites, nullptr);
    ASSERT_EQ(sites->actions().size(), 2);
    // Only the first site's data is checked; the second site is counted but not read.
    EXPECT_EQ(sites->actions()[0]->data().toString(), "https://vardocd.example.org/");
    // Unused recent-job places are hidden.
    for (QAction* a : w.findChild<QMenu*>("mnuRecentJobs")->actions()) EXPECT_FALSE(a->isVisible());
}

TEST(MainMenu, NamesAreUniqueControlNames) {
    std::vector<std::string> names;
    // One site pair is passed so the optional sites submenu is built and its names are counted
    // too.
    collectNames(mainMenus("X", {{"a", "b"}}), names);
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
    // rfind with start position 0 can only match at the front, so this is a prefix test: every
    // name must begin with mnu.
    for (const auto& n : names) EXPECT_EQ(n.rfind("mnu", 0), 0u) << n;
}

TEST(MainMenu, InternetSitesFromTheProductText) {
    struct Case {
        std::string text;
        size_t pairs;
    } cases[] = {{"", 0}, {"a|b", 1}, {"a|b|c", 1}, {"a||c|d", 1}, {std::string(), 0}};
    for (const auto& c : cases) EXPECT_EQ(parseInternetSites(c.text).size(), c.pairs) << c.text;
    std::string many;
    for (int i = 0; i < 12; ++i) many += "s" + std::to_string(i) + "|http://x/" + std::to_string(i) + "|";
    // Twelve pairs go in and ten come out, so the parser keeps at most ten sites. The trailing '|'
    // leaves an empty last field, which adds no pair.
    EXPECT_EQ(parseInternetSites(many).size(), 10u);
    // Without sites the Help menu has no sites submenu.
    auto menus = mainMenus("X", {});
    // The Help menu is taken as the last top-level entry, matching the menu bar order checked in
    // the first test.
    for (const auto& e : menus.back().children) EXPECT_NE(e.name, "mnuInternetSites");
}
