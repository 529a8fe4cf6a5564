// Job files (".qoj"): one JobRecord, field by field, little-endian, strings as a 16-bit
// length and UTF-8 text (CP932 from older files is converted when read).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vardo/app/job_model.h"

namespace vardo::app {

inline constexpr std::string_view kMsgJobFileMissing = "ファイル「%1」は見つかりませんでした。";
inline constexpr std::string_view kMsgJobFileInvalid = "ファイル「%1」は無効かまたは壊れています。";
inline constexpr std::string_view kMsgJobFileWriteError = "ファイル「%1」に書き込み中にエラーが発生しました。";
inline constexpr std::string_view kMsgJobAlreadyOpen = "このジョブは既に開かれています。";
inline constexpr std::string_view kMsgSameNameInWorkspace = "ワークスペースに同名の別ジョブが既に存在しています。";

// The longest string a job file can hold. 0xFFFF is left out so that no length can be
// mistaken for a marker by readers that treat it as one.
inline constexpr size_t kMaxStoredString = 65534;
// No valid job file comes near this: 714 strings of at most 64 KiB and fixed fields.
inline constexpr size_t kMaxJobFileBytes = 48u << 20;

struct JobFileError {
    std::string message;  // the operator's text, with the file name
    std::string detail;   // what exactly is wrong
};

// The stored bytes; nullopt when a string is too long to be stored (`detail` names it).
std::optional<std::vector<uint8_t>> encodeJobRecord(const JobRecord& job, std::string* detail = nullptr);
// A record from stored bytes; every count, number and range is checked first.
std::optional<JobRecord> decodeJobRecord(std::span<const uint8_t> bytes, std::string* detail = nullptr);

// Reads a job file; the error carries the missing or invalid file message.
std::optional<JobRecord> loadJobFile(const std::filesystem::path& path, JobFileError* error = nullptr);
// A job file of the older data kind (8) opens as a data job.
void adoptLegacyKind(JobRecord& job);
// Replaces the file atomically: on any failure the previous file stays as it was.
bool saveJobFile(const std::filesystem::path& path, const JobRecord& job, JobFileError* error = nullptr);

// Opens a job file into the table (OpenJobFile): the limit, an already open file, a missing
// or invalid file are refused with the operator's message and leave the table as it was.
// `slot` 0 takes the first free slot; a slot that is out of range or holds another job is
// not used either, so a workspace never overwrites an open job. Recorders that the current
// drive list does not hold are dropped. Returns the slot, or 0.
int openJobFile(JobTable& table, const std::filesystem::path& path, int slot, std::span<const DriveRecord> drives,
                std::string* message = nullptr, std::string* detail = nullptr);
// Writes a saved job (SaveJob) with the window state; clears the change flag on success.
bool writeJob(JobTable& table, int slot, int32_t windowState, std::string* message = nullptr,
              std::string* detail = nullptr);
// Save As onto `path`: refused when another open job has that file.
bool saveJobAs(JobTable& table, int slot, const std::filesystem::path& path, int32_t windowState,
               std::string* message = nullptr, std::string* detail = nullptr);

// One line per field, for `vardo job show`.
std::string describeJobRecord(const JobRecord& job);

}  // namespace vardo::app
