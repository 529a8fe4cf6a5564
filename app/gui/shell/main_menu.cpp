/*
 * Describes the main window's menu bar as data: a tree of MenuEntry values built by small helpers,
 * with the menus in the order File, Edit, Drive, Robot, View, Tools, Window and Help. Entries are
 * identified by their "mnu…" names and carry their caption, optional shortcut, children, checkable
 * flag and extra data. The File menu's starter item takes the short title. The Help menu takes
 * internet sites, which parseInternetSites reads from text where names and addresses are separated
 * by bars.
 */
#include "shell/main_menu.h"

namespace vardo::gui {
namespace {

// Positional fields: name, caption, shortcut, no children, not checkable, empty data.
MenuEntry item(std::string name, std::string text, std::string shortcut = {}) {
    return MenuEntry{std::move(name), std::move(text), std::move(shortcut), {}, false, {}};
}

// The same as item, except that the entry can be checked, as for Pause and the View toggles.
MenuEntry check(std::string name, std::string text, std::string shortcut = {}) {
    MenuEntry e = item(std::move(name), std::move(text), std::move(shortcut));
    e.checkable = true;
    return e;
}

// A submenu entry has no shortcut, and its children appear in the order given.
MenuEntry menu(std::string name, std::string text, std::vector<MenuEntry> children) {
    return MenuEntry{std::move(name), std::move(text), {}, std::move(children), false, {}};
}

// An entry with no name, caption or children stands for a separator.
MenuEntry separator() { return MenuEntry{}; }

// "&1" to "&8" under a workspace or recent-jobs menu.
std::vector<MenuEntry> numbered(const std::string& prefix, bool withAccelerator) {
    std::vector<MenuEntry> out;
    // The prefix "mnuLoadWorkspace" gives the names mnuLoadWorkspace1 to mnuLoadWorkspace8 with
    // captions "&1" to "&8". Without the accelerator the captions are empty; this is how the
    // recent-jobs slots are built.
    for (int i = 1; i <= 8; ++i)
        out.push_back(item(prefix + std::to_string(i), withAccelerator ? "&" + std::to_string(i) : std::string()));
    return out;
}

MenuEntry fileMenu(const std::string& shortTitle) {
    // An empty short title leaves the starter caption bare; otherwise a space and the title follow
    // it.
    return menu("mnuFile", "ファイル(&F)", {
        item("mnuStarter", shortTitle.empty() ? "スタータ(&T)" : "スタータ(&T) " + shortTitle),
        menu("mnuNewJob", "新規ジョブ(&N)", {
            item("mnuNewCopyJob", "ディスクバックアップ(&C)", "Ctrl+C"),
            item("mnuNewStreamJob", "ストリーム(T)", "Ctrl+T"),
            item("mnuNewImageJob", "イメージファイルから作成(&I)", "Ctrl+I"),
            item("mnuNewDataJob", "データディスク(&D)", "Ctrl+D"),
            item("mnuNewAudioJob", "オーディオCD(&A)", "Ctrl+A"),
            item("mnuNewVideoCDJob", "VideoCD(&V)", "Ctrl+K"),
            item("mnuNewServerJob", "サーバーモード(&E)", "Ctrl+E"),
        }),
        separator(),
        item("mnuOpenJob", "ジョブを開く(&O)...", "Ctrl+O"),
        item("mnuSaveJob", "ジョブの保存(&S)", "Ctrl+S"),
        item("mnuSaveJobAs", "名前を付けて保存(&A)..."),
        separator(),
        menu("mnuLoadWorkspace", "ワークスペースのロード(&L)", numbered("mnuLoadWorkspace", true)),
        menu("mnuSaveWorkspace", "ワークスペースの保存(&V)", numbered("mnuSaveWorkspace", true)),
        separator(),
        item("mnuJobUp", "上に移動"),
        item("mnuJobDown", "下に移動"),
        separator(),
        item("mnuGo", "作成", "F6"),
        check("mnuPause", "一時停止(&E)", "F7"),
        item("mnuStop", "停止", "Ctrl+F7"),
        separator(),
        menu("mnuPrintSetup", "印刷設定(&I)", {
            item("mnuPrintSettings", "設定(&S)..."),
            item("mnuPrintPosition", "ディスクの位置と切り取り線(&D)..."),
        }),
        item("mnuPrintFace", "ディスクフェースの印刷(&P)..."),
        separator(),
        menu("mnuRecentJobs", "最近使用したジョブ(&J)", numbered("mnuRecentJob", false)),
        separator(),
        item("mnuExit", "終了(&X)"),
    });
}

MenuEntry editMenu() {
    // The Edit entries' names correspond to the active job window's commands, from paste through
    // refresh to the tool and image items.
    return menu("mnuEdit", "編集(&E)", {
        item("mnuPaste", "貼り付け(&P)", "Ctrl+V"),
        separator(),
        item("mnuAddFolder", "フォルダの追加(&F)..."),
        item("mnuAddFile", "ファイルの追加(&I)..."),
        item("mnuAddFinder", "ファイルファインダの起動(&F)..."),
        item("mnuAddFromCD", "CDから追加(&C)..."),
        separator(),
        item("mnuEntryUp", "上に移動"),
        item("mnuEntryDown", "下に移動"),
        item("mnuDelete", "削除(&M)"),
        item("mnuDeleteAll", "全て削除(&A)"),
        item("mnuModify", "書き込み先の変更(&D)..."),
        item("mnuProperties", "ソースファイルのプロパティ(&S)"),
        item("mnuPregap", "プリギャップとISRC(&E)..."),
        item("mnuPlay", "再生(&L)"),
        item("mnuJobOptions", "作成オプション(&O)..."),
        item("mnuCDText", "CD TEXT情報(&X)..."),
        item("mnuRefresh", "更新(&R)", "F5"),
        separator(),
        menu("mnuEditTools", "ツール(&T)", {
            item("mnuFileVerify", "ファイルの比較(&V)..."),
            item("mnuCheckNames", "ジョブレイアウトの確認(&C)"),
        }),
        separator(),
        item("mnuJobTrackImage", "トラックイメージの作成(&T)..."),
        item("mnuJobGlobalImage", "グローバルイメージの作成(&G)..."),
        item("mnuSendRemote", "リモートサーバーに送信(&R)..."),
        separator(),
        item("mnuSelectFaceFile", "ディスクフェースファイルの選択(&I)..."),
    });
}

MenuEntry driveMenu() {
    // Drive menu: disc tools, tray and erase commands, the robot load, unload and reject keys, and
    // reader and recorder selection.
    return menu("mnuDrive", "ドライブ(&D)", {
        item("mnuDiscExplorer", "ディスクエクスプローラ(&E)", "F4"),
        item("mnuDriveGlobalImage", "グローバルイメージの作成(&G)..."),
        item("mnuDriveTrackImage", "トラックイメージの作成(&T)..."),
        separator(),
        menu("mnuDriveShow", "表示(&S)", {
            item("mnuQuickCheck", "クイックディスクチェック(&Q)"),
            item("mnuDriveExplorer", "エクスプローラ(&X)"),
            item("mnuDriveProperties", "プロパティ(&P)"),
        }),
        item("mnuBattery", "バッテリステータス(&B)..."),
        separator(),
        item("mnuEject", "トレイのオープン/イジェクト(&O)"),
        item("mnuCloseTray", "トレイのクローズ(&C)"),
        menu("mnuErase", "RWメディアの消去(&A)", {
            item("mnuEraseQuick", "クイック消去(&Q)..."),
            item("mnuEraseFull", "フル消去(&F)..."),
        }),
        separator(),
        item("mnuRoboLoad", "ロード", "F11"),
        item("mnuRoboUnload", "アンロード", "F12"),
        item("mnuRoboReject", "拒否", "Ctrl+F12"),
        separator(),
        item("mnuSelectReader", "ソースドライブの選択/選択解除(&D)", "Shift+F8"),
        item("mnuSelectRecorder", "レコーダドライブの選択/選択解除(&R)", "F8"),
    });
}

MenuEntry robotMenu() {
    // The robot menu has three items and no shortcuts.
    return menu("mnuRobot", "ロボット(&R)", {
        item("mnuRoboServices", "サービス(&S)..."),
        item("mnuRoboMovements", "手動操作(&M)..."),
        item("mnuRoboOptions", "オプション(&O)..."),
    });
}

MenuEntry viewMenu() {
    // Every View entry is checkable, so each one shows an on or off state.
    return menu("mnuView", "表示(&V)", {
        check("mnuViewToolbar", "ツールバー(&T)"),
        check("mnuViewRobotToolbar", "ロボットツールバー(&R)"),
        check("mnuViewStatusBar", "ステータスバー(&S)"),
        separator(),
        check("mnuLargeIcons", "大きなアイコン(&I)"),
        check("mnuDetails", "詳細(&D)"),
        check("mnuDriveOrder", "ドライブの並び替え(&V)"),
        separator(),
        check("mnuViewJobList", "ジョブリストパネルの表示(&J)"),
        check("mnuViewLog", "ログの表示(&L)"),
    });
}

MenuEntry toolsMenu() {
    // Tools ends with Options on F3, after the image, tape, launch and tiling groups.
    return menu("mnuTools", "ツール(&T)", {
        item("mnuDriveTuning", "ドライブチューニング(&D)..."),
        item("mnuRescan", "バスの再スキャン(&S)"),
        separator(),
        menu("mnuGlobalImage", "グローバルイメージ(&G)", {
            item("mnuImageInfo", "イメージ情報(&I)..."),
            item("mnuFileFinder", "ファイルファインダ(&F)..."),
        }),
        menu("mnuDlt", "DLT テープ(&A)", {
            item("mnuDltDetect", "DLT テープドライブの検出(&D)"),
            item("mnuDltTrackImage", "トラックイメージをテープに保存(&T)..."),
            item("mnuDltDataJob", "データジョブをテープに保存(&J)"),
        }),
        item("mnuPostgap", "ポストギャップの確認/追加(&P)..."),
        separator(),
        item("mnuFaceEditor", "ディスクフェースエディタ(&F)"),
        item("mnuBrowser", "ブラウザの起動(&W)"),
        menu("mnuLaunch", "起動(&L)", {
            item("mnuLaunchExplorer", "エクスプローラ(&X)", "Shift+F5"),
            item("mnuLaunchCdPlayer", "CDプレーヤー(&C)", "Shift+F6"),
            item("mnuLaunchMediaPlayer", "メディアプレーヤー(&P)", "Shift+F7"),
        }),
        item("mnuTileExplorer", "エクスプローラのタイル表示(&T)", "Ctrl+F9"),
        item("mnuUntileExplorer", "タイル表示の解除(&U)", "Shift+F9"),
        separator(),
        item("mnuOptions", "オプション(&O)...", "F3"),
    });
}

MenuEntry windowMenu() {
    // Window arrangement commands and Close All, none with a shortcut.
    return menu("mnuWindow", "ウィンドウ(&W)", {
        item("mnuCascade", "重ねて表示(&C)"),
        item("mnuTileHorz", "上下に並べて表示(&H)"),
        item("mnuTileVert", "左右に並べて表示(&V)"),
        item("mnuArrangeIcons", "アイコンの整列(&I)"),
        separator(),
        item("mnuCloseAll", "全て閉じる(&A)"),
    });
}

MenuEntry helpMenu(const std::vector<std::pair<std::string, std::string>>& sites) {
    std::vector<MenuEntry> siteItems;
    // Site items are numbered from 1 (mnuSite1, mnuSite2, …); the caption is the site's name and
    // data holds its address.
    for (size_t i = 0; i < sites.size(); ++i) {
        siteItems.push_back(item("mnuSite" + std::to_string(i + 1), sites[i].first));
        siteItems.back().data = sites[i].second;
    }
    std::vector<MenuEntry> entries{
        item("mnuHelpContents", "ヘルプ(&I)"),
        item("mnuHelpTables", "トラブルシューティング - ドライブエラーコード(&T)"),
        item("mnuDiscColors", "ディスクの色による分類(&C)"),
        separator(),
    };
    // Without sites the menu is not shown at all.
    if (!siteItems.empty()) entries.push_back(menu("mnuInternetSites", "インターネットサイト(&S)", siteItems));
    // Tips and About follow whether or not the sites submenu was added.
    entries.push_back(item("mnuTips", "今日のヒント(&T)..."));
    entries.push_back(separator());
    entries.push_back(item("mnuAbout", "バージョン情報(&A)..."));
    return menu("mnuHelp", "ヘルプ(&H)", std::move(entries));
}

}  // namespace

std::vector<MenuEntry> mainMenus(const std::string& shortTitle,
                                 const std::vector<std::pair<std::string, std::string>>& sites) {
    // The order of this list fixes the left-to-right order of the menu bar.
    return {fileMenu(shortTitle), editMenu(),   driveMenu(),      robotMenu(),
            viewMenu(),           toolsMenu(),  windowMenu(),     helpMenu(sites)};
}

std::vector<std::pair<std::string, std::string>> parseInternetSites(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty text produces no parts and so no sites. Because the loop runs while start <= size, a
    // trailing bar yields a final empty part: "a|b|" gives "a", "b" and "".
    while (start <= text.size() && !text.empty()) {
        size_t bar = text.find('|', start);
        if (bar == std::string::npos) bar = text.size();
        parts.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    std::vector<std::pair<std::string, std::string>> sites;
    // Parts are taken in pairs of name and address. "A|x||y|B|z" splits into A, x, "", y, B, z and
    // gives two sites, (A, x) and (B, z): the pair with an empty name is skipped but still uses up
    // its two parts. An odd last part is dropped, and at most 10 sites are kept.
    for (size_t i = 0; i + 1 < parts.size() && sites.size() < 10; i += 2)
        if (!parts[i].empty() && !parts[i + 1].empty()) sites.emplace_back(parts[i], parts[i + 1]);
    return sites;
}

}  // namespace vardo::gui
