/*
 * Builds the display strings for the main window: job-count panel texts, the status light state,
 * byte counts with thousands separators, a component version report and the list of start-up tips.
 * Each function is independent and returns a fresh value; the only shared data is the static tips
 * table.
 */
#include "vardo/app/shell_texts.h"

#include "vardo/base/format_message.h"

namespace vardo::app {

// Returns an empty string only when both counts are zero or less. The running part is always
// present otherwise, so (0, 2) gives the running text with "0", then ", " and the queued text with
// "2". The queued part is added only for a positive count.
std::string runningJobsPanel(int running, int queued) {
    if (running <= 0 && queued <= 0) return {};
    std::string text = formatMessage("実行中ジョブ:%1", {std::to_string(running)});
    if (queued > 0) text += ", " + formatMessage("待機中ジョブ:%1", {std::to_string(queued)});
    return text;
}

// A count of zero or less yields an empty panel text rather than a zero count.
std::string openJobsPanel(int open) {
    return open > 0 ? formatMessage("総ジョブ数:%1", {std::to_string(open)}) : std::string();
}

// The busy text takes priority over the counts, so the light shows Busy even while jobs run.
// Without busy text, any positive running or queued count gives Running.
StatusLed statusLed(int running, int queued, bool busyTextShown) {
    if (busyTextShown) return StatusLed::Busy;
    return running > 0 || queued > 0 ? StatusLed::Running : StatusLed::Idle;
}

// Inserts a comma before every digit whose distance from the end is a multiple of three. For
// 1234567 (seven digits), commas go before index 1 (6 left) and index 4 (3 left), giving
// "1,234,567 Bytes"; 0 gives "0 Bytes".
std::string formatByteCount(uint64_t bytes) {
    std::string digits = std::to_string(bytes);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out + " Bytes";
}

// Files are listed in group order, with one empty line between groups. A file with no version
// prints the not-found message instead of a version and size. Otherwise it prints its four version
// parts dotted, followed by its size from formatByteCount.
std::string versionReport(std::span<const std::vector<VersionFile>> groups) {
    std::string out;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (g > 0) out += "\n";
        for (const auto& f : groups[g]) {
            if (!f.version) {
                out += f.name + " - " + std::string(kMsgFileNotFound) + "\n";
                continue;
            }
            const auto& v = *f.version;
            out += f.name + "  " + std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                   std::to_string(v[3]) + "  (" + formatByteCount(f.size) + ")\n";
        }
    }
    return out;
}

// The table is a function-local static, so the returned span stays valid for the whole run.
std::span<const std::string_view> tipsOfTheDay() {
    static constexpr std::string_view kTips[] = {
        "ドライブペインでレコーダをダブルクリックすると、アクティブなジョブのレコーダとして選択または選択解除できます。",
        "[Shift]キーを押したままドライブをダブルクリックすると、ディスクバックアップジョブのソースドライブを選択できます。",
        "F8キーで選択したドライブをレコーダとして、Shift+F8キーでソースドライブとして選択できます。",
        "F6キーでアクティブなジョブの作成を開始し、F7キーで一時停止、Ctrl+F7キーで停止します。",
        "ジョブリストでジョブを上下に移動すると、待機中のジョブが開始される順序を変更できます。",
        "書き込みの前にテストを行うと、ディスクを無駄にせずに書き込みが成功するかどうかを確認できます。",
        "ベリファイを有効にすると、書き込んだディスクをソースと比較して確認します。",
        "ワークスペースを保存すると、開いているすべてのジョブを一度に開き直すことができます。",
        "アクティビティログには、ジョブの開始、各ディスクの結果、エラーが記録されます。",
        "ログウィンドウをダブルクリックすると、アクティビティログにコメントを追加できます。",
        "クイックディスクチェックで、選択したドライブのディスクの種類と空き容量を確認できます。",
        "ディスクの色はディスクの種類を表します。[ヘルプ]メニューの[ディスクの色による分類]を参照してください。",
        "複数のレコーダを選択すると、同じディスクを同時に作成できます。",
        "データジョブにフォルダをドラッグすると、フォルダとその内容がジョブに追加されます。",
        "ジョブファイル(.qoj)をロゴにドロップすると、そのジョブが開きます。",
        "ディスクエクスプローラで、ディスクのセッション、トラック、ファイルを表示できます。",
        "グローバルイメージファイルには、ディスク全体が保存されます。後で同じディスクを作成できます。",
        "書き換え可能なディスクは、[ドライブ]メニューの[RWメディアの消去]で消去できます。",
        "バスの再スキャンで、新しく接続されたドライブを検出できます。",
        "[表示]メニューの[大きなアイコン]と[詳細]で、ドライブペインの表示を切り替えられます。",
        "ステータスバーのトランスポート名をダブルクリックすると、コンポーネントのバージョンを確認できます。",
        "作成する枚数をレコーダの台数の倍数にすると、各ラウンドですべてのレコーダが使用されます。",
        "オーディオCDジョブでは、トラック間のプリギャップとISRCを設定できます。",
        "ロボットを使用すると、ディスクのロードとアンロードが自動的に行われます。",
        "オプションの[詳細]タブで、同時に使用するドライブの組み合わせの制限を変更できます。",
        "一時停止したジョブは、F7キーをもう一度押すと再開します。",
    };
    return kTips;
}

}  // namespace vardo::app
