// The shared server folder: senders drop orders into it, servers take them. Several senders
// and several servers (on other machines, over NFS or SMB) may share one folder, and anyone
// may drop anything into it. So a sender reserves an order's name by creating its image
// with O_EXCL and writes the control file last, by temporary file and rename; a server takes
// an order by renaming its control file (the rename decides who owns it); and nothing in
// the folder is followed: links, FIFOs, devices and names leading elsewhere are left alone,
// and a damaged order is set aside without holding up the others.
//
// One base name "RODEnnn" names every file of an order: the image "RODEnnn.gi", the label
// "RODEnnn.qof" with its pictures "RODEnnn.pN.ext", the control file "RODEnnn.go", which
// becomes "RODEnnn.gr" once taken and "RODEnnn.bad" when set aside.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardo::app {

inline constexpr std::string_view kOrderPrefix = "RODE";
inline constexpr int kMaxOrderNumber = 999;
inline constexpr int32_t kMaxOrderCopies = 9999;
// No control record of ours comes near this: four paths and eight empty texts.
inline constexpr size_t kMaxControlFileBytes = 1u << 18;

inline constexpr std::string_view kMsgServerFolderInvalid = "このジョブを起動する前に、有効なサーバフォルダを選択する必要があります。";
inline constexpr std::string_view kMsgServerLabelInvalid =
    "有効なディスクフェースファイルを選択するか、何も印刷しない場合にはこのフィールドをブランクにする必要があります。";
inline constexpr std::string_view kMsgServerFolderError = "リモートサーバのフォルダへのアクセス中にエラーが発生しました。";
inline constexpr std::string_view kMsgControlFileInvalid = "ファイル「%1」は無効かまたは壊れています。";

// The control record, stored with the job file's record encoding.
struct ControlRecord {
    int32_t copies = 1;
    std::string image;    // the ".gi" file
    std::string label;    // the ".qof" file, or empty
    std::string control;  // the ".go" file
    std::array<uint32_t, 8> unusedNumbers{};
    std::array<std::string, 8> unusedTexts;
    bool operator==(const ControlRecord&) const = default;
};

std::optional<std::vector<uint8_t>> encodeControlRecord(const ControlRecord& record, std::string* detail = nullptr);
// Refuses a record that is cut short, carries bytes after its end or asks for copies out of 1..9999.
std::optional<ControlRecord> decodeControlRecord(std::span<const uint8_t> bytes, std::string* detail = nullptr);

// "RODE001" for 1.
std::string orderBase(int number);
// The order number of "RODEnnn" + `extension` exactly (three digits, 1..999); 0 otherwise.
int orderNumberOf(std::string_view fileName, std::string_view extension);

// --- Sending ---

// The sender's checks before anything is built: the operator's message, or empty when the
// order may be sent. `folderWritable` is the folder check's answer (IsFolderWritable).
std::string checkSendRequest(const std::filesystem::path& folder, bool folderWritable,
                             const std::filesystem::path& labelFile);

// An order's name, held by its (still empty) image file.
struct OrderReservation {
    std::filesystem::path folder;
    std::string base;             // "RODE003"
    std::filesystem::path image;  // folder / base.gi
};

// Takes the first number whose image can be created with O_EXCL and for which no control
// file lies in the folder. nullopt (with `error`) when the folder refuses or is full.
std::optional<OrderReservation> reserveOrder(const std::filesystem::path& folder, std::string* error = nullptr);
// Gives the name back: the reserved image and whatever of the label was written go.
void abandonOrder(const OrderReservation& order);
// Once the image is in place: the label (checked for its signature, its pictures copied
// beside it and its paths pointing to the copies) and then the control file, written last.
// `error` is the operator's message.
bool completeOrder(const OrderReservation& order, int32_t copies, const std::filesystem::path& labelFile,
                   std::string* error = nullptr);

// --- Serving ---

struct TakenOrder {
    std::string base;
    std::filesystem::path image;
    std::filesystem::path label;  // empty without a valid label
    std::filesystem::path control;
    std::filesystem::path taken;  // the control file under its new name
    int32_t copies = 1;
};

// What a server noted while looking through the folder; the code is the log's.
using FolderNote = std::function<void(int32_t code, std::string_view text)>;

inline constexpr int32_t kLogOrderTaken = 122;
inline constexpr int32_t kLogOrderWritten = 123;
inline constexpr int32_t kLogOrderSetAside = 360;
inline constexpr int32_t kLogOrderImageMissing = 361;

// Takes the next complete order (lowest number first). Orders another server takes first are
// skipped; entries that are not plain files are left alone; a damaged control record, or
// one naming files other than its own order's, is set aside (".bad") and the search goes
// on; a control file whose image is missing is deleted. nullopt when no order is ready.
std::optional<TakenOrder> takeNextOrder(const std::filesystem::path& folder, const FolderNote& note);

// The order ended without its discs: its control file is set aside (".bad") so that nothing
// takes it again, and its files stay for the operator.
bool setOrderAside(const std::filesystem::path& taken);
// The operator stopped the write: the order goes back to the folder for any server.
bool returnOrder(const TakenOrder& order);

// The control files waiting in the folder ("RODEnnn.go", plain files only).
std::vector<std::string> waitingOrders(const std::filesystem::path& folder);

}  // namespace vardo::app
