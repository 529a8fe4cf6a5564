// The disc copy job's own choices: the read-speed list of its editor and the start checks
// the runner makes for it before a copy may start.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace vardo::app {

struct DriveRecord;

struct ReadSpeedChoice {
    std::string_view text;
    uint32_t stored;
};
// "Max", "Medium", "Min" in list order.
inline constexpr std::array<ReadSpeedChoice, 3> kReadSpeedChoices{{{"Max", 0x80000000u}, {"Medium", 8}, {"Min", 1}}};
// The list index a stored read speed selects: 1 "Min", 8 "Medium", anything else "Max".
int readSpeedIndex(uint32_t stored);

// The start checks' texts, in the order the checks are made.
inline constexpr std::string_view kMsgNoReaderChosen =
    "ソースドライブを選択する必要があります。[Shift]キーを押したまま、ソースドライブをダブルクリックしてください。";
inline constexpr std::string_view kMsgInsertCopySource = "ドライブ:%n%n%1にコピー用のディスクを挿入してください";
inline constexpr std::string_view kMsgReaderIsRecorder =
    "一台のドライブをソースドライブとレコーダとして使用するため、一旦ハードディスクにイメージファイルを作成する必要があります。%n%nこのオプションを有効にして操作を継続しますか?";
inline constexpr std::string_view kMsgSameBus =
    "ソースドライブとレコーダが同じバスに接続されているため、バッファアンダーランを引き起こす可能性があります。HDD上にテンポラリイメージを作成することをお勧めします。イメージを作成しますか?";
inline constexpr std::string_view kMsgManySourceReads =
    "ソースドライブから複数のソースディスクを読み取ることを選択しました。HDD上にテンポラリイメージを作成しますか?";
inline constexpr std::string_view kMsgReaderTooSlow =
    "ソースドライブの読み取り速度の関係で、ソースから直接ディスクをコピーすることができません。ハードディスクにイメージファイルを作成するオプションにチェックして、再試行してください。";

// Reading the source once per round rather than once per job: from this many rounds on
// the operator is offered the image on the hard disk.
inline constexpr int32_t kManyRounds = 5;
// A direct copy from a reader on the first recorder's ATAPI adapter may starve the recorder.
bool sharesAtapiBus(const DriveRecord& reader, const DriveRecord& firstRecorder);
// Free KB the temporary folder needs for the source's global image: the disc's sectors at
// their largest (raw 2352-byte) size, so that an audio disc never runs out midway, and a
// reserve of 32,000 KB.
int64_t copyImageNeedKB(int64_t sectors);

inline constexpr std::string_view kMsgCopyNotice =
    "バックアップ対象のディスクには商標や著作権で保護されている部分があります。複製の許可、または権利があるか確認してください。";

}  // namespace vardo::app
