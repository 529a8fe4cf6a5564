// libQoSub: the operating-system services the program's toolkit does not give it.
// Exported by name with C linkage. Strings are NUL-terminated UTF-8. Paths use "/".
// A window or list view argument is the program's QWidget (a QTreeWidget for list views),
// passed as an opaque pointer; null means "no owner".
// Functions that have no meaning on this system report that they are absent (-1 or 0 as
// listed), and the settings Windows keeps in its registry live in our own settings store.
#pragma once
#include <cstdint>

#define QOSUB_API extern "C" __attribute__((visibility("default")))

// Buffer sizes the callers provide (bytes, including the terminating NUL).
inline constexpr int32_t kQoSubPathListBuffer = 100000;  // file dialogs
inline constexpr int32_t kQoSubNameBuffer = 260;         // FFirst/FNext names
inline constexpr int32_t kQoSubPathBuffer = 4096;        // ShellGetFolder, GetProgamFilesFolder
inline constexpr int32_t kQoSubTempPathBuffer = 129;     // GetWinTempPath
inline constexpr int32_t kQoSubDropBuffer = 4096;        // GetHDrop
inline constexpr int32_t kQoSubCellBuffer = 1025;        // GetLVItemText
inline constexpr int32_t kQoSubOsTextBuffer = 256;       // OSType
inline constexpr int32_t kQoSubLockReplyBuffer = 256;    // EnableRmx

// Dialogs. They need a running QApplication; without one they return as cancelled.
QOSUB_API int32_t GetFilenameForOpenOrSave(void* owner, int32_t kind, const char* title, const char* filter,
                                           char* pathBuffer);
QOSUB_API int32_t GetFileAndFolder(void* owner, int32_t unused, const char* title, const char* okText,
                                   char* listBuffer);
QOSUB_API int32_t ShellGetFolder(void* owner, const char* title, char* outPath);
QOSUB_API int32_t GetAColor(void* owner, int32_t initialRgb);
QOSUB_API int32_t GetAFont(void* owner, char* faceName, int32_t* size, int32_t* weight, int32_t* italic,
                           int32_t* underline, int32_t* colour);
// The printer blocks are the printer's name (device names; "pdf:" and a path prints to a
// PDF file) and the page setup as "key=value;" text (device mode). On entry each length is
// that of the stored block (0: none); the buffers hold kQoSubPrinterBlock bytes and receive
// the updated blocks. `outContext` receives the id of a printer made from them.
inline constexpr int32_t kQoSubPrinterBlock = 1024;
QOSUB_API int32_t PrinterSetup(void* owner, int32_t mode, int32_t* outContext, char* deviceNames,
                               int32_t* deviceNamesLength, char* deviceMode, int32_t* deviceModeLength);
// The QPrinter behind a context id (null when the id is dead), and its release.
QOSUB_API void* QoSub_PrinterOfContext(int32_t context);
QOSUB_API int32_t QoSub_ReleaseContext(int32_t context);

// Shell, clipboard, windows, sound.
QOSUB_API int32_t GetHDrop(void* window, char* outText);
QOSUB_API int32_t InvokeShellProperties(const char* path);
QOSUB_API int32_t ExtensionReg(const char* extension, const char* typeName, const char* description,
                               const char* openCommand, const char* icon);
QOSUB_API int32_t AllineaConExplorer(void* programWindow, int32_t mode);
QOSUB_API int32_t FindMainWindow(const char* titlePrefix);
QOSUB_API int32_t FindDirectCD();
QOSUB_API int32_t EnableTuvo(int32_t value);
QOSUB_API int32_t EnableRmx(int32_t operation, int32_t drive, char* data);
QOSUB_API int32_t SoundATune(int32_t resource);
QOSUB_API int32_t SoundAFile(const char* path);
QOSUB_API int32_t GoEvents(int32_t milliseconds);
QOSUB_API int32_t MySleep(int32_t milliseconds);
QOSUB_API int32_t GetLVItemText(void* listView, int32_t item, int32_t column, char* outText);
QOSUB_API int32_t SetLVItemText(void* listView, int32_t item, int32_t column, const char* text);
QOSUB_API int32_t RemoveLVFocus(void* listView);

// The message pump behind GoEvents and the long file functions: the program installs the
// Qt event loop's, tests a scripted one. Returns the previous pump.
typedef void (*QoSubEventPump)(void);
QOSUB_API QoSubEventPump QoSub_SetEventPump(QoSubEventPump pump);

// Files and folders.
QOSUB_API int32_t IsFileExisting(const char* pathOrPattern);
QOSUB_API int32_t IsFileReadable(const char* path);
QOSUB_API int32_t IsFileErasable(const char* path);
QOSUB_API int32_t IsFolderWritable(const char* folder);
// Free KiB for this user on the volume holding the path; -1 when the path is invalid.
QOSUB_API int64_t VolumeFreeKB(const char* path);
QOSUB_API int32_t GetWinTempPath(char* out);
QOSUB_API int32_t GetProgamFilesFolder(char* out);
QOSUB_API int32_t FFirst(const char* pattern, char* outName, char* outShortName, int32_t* outKind,
                         int32_t* outSizeKB);
QOSUB_API int32_t FNext(int32_t handle, char* outName, char* outShortName, int32_t* outKind, int32_t* outSizeKB);
QOSUB_API int32_t FEnd(int32_t handle);
QOSUB_API int32_t MatchFiles(const char* path, const char* otherPath);
QOSUB_API int32_t ReadFileInfo(const char* path, int32_t* major, int32_t* minor, int32_t* third, int32_t* fourth);
QOSUB_API int32_t DumpFileToPrinter(const char* path, int32_t port);
QOSUB_API int32_t OpenFileInSectors(const char* path, int32_t* outSectors);
QOSUB_API int32_t ReadFileInSectors(int32_t handle, uint8_t* buffer, int32_t count, int32_t* outRead);
QOSUB_API int32_t CloseFileInSectors(int32_t handle);

// Strings and names. "\" and "/" both count as the path separator.
QOSUB_API int32_t InStrBackS(int32_t start, const char* text);
QOSUB_API int32_t IsLastBackS(const char* text);
QOSUB_API int32_t InStrDot(const char* text);
QOSUB_API int32_t CheckFileName(int32_t kind, int32_t flags, const char* name);

// System.
QOSUB_API int32_t OSType(char* outText);
QOSUB_API int32_t ItsNT();
QOSUB_API int32_t DriveSetting9598(int32_t driveLetter, int32_t write, int32_t* disconnect, int32_t* syncTransfer,
                                   int32_t* autoInsert);
QOSUB_API int32_t DriveSettingNT(int32_t write, int32_t* autoRun);
QOSUB_API int32_t NTRestart();
QOSUB_API int32_t ReadRegBlock(const char* key, const char* value, uint8_t* outBlock, int32_t size);
QOSUB_API int32_t WriteRegBlock(const char* key, const char* value, const uint8_t* block, int32_t size);
// `outSize` bounds the list written to `outText` (lines past it are left out).
QOSUB_API int32_t GetQoDrives(char* outText, int32_t outSize, const char* enginePath);

// VideoCD. AnalyzeMpeg: 1 a VideoCD stream (352x240 at 29.97 or 23.976 Hz, or 352x288 at
// 25 Hz, below 1152400 bit/s, with 44.1 kHz stereo sound), 0 another file, -1 not opened;
// `seconds` is -1 when the file has no last clock reference. PrepareVcdFiles: `templ` is the
// template's path when `templateLength` is 0, else its bytes; the lists hold one path a line,
// each ended by CR LF (targets: the data track first, then one per source). 1, or -99 no
// memory, -98 no source or more than 32, -97 the volume goes past 99:59:74, -100 the template
// is missing, short or damaged, -(100 + k) source k unreadable, -(200 + k) source k is not an
// MPEG stream or RIFF CDXA file, -(300 + k) target k not written, -300 the data track not written.
QOSUB_API int32_t AnalyzeMpeg(const char* path, int32_t* conforming, int32_t* width, int32_t* height,
                              int32_t* aspect, int32_t* frameRate, int32_t* bitRate, float* seconds,
                              int32_t* trackSectors);
QOSUB_API int32_t PrepareVcdFiles(const void* templ, int32_t templateLength, const char* sourceList,
                                  const char* targetList);
// Writes the template "Vcd.dta" the program keeps beside itself; 1 or -1.
QOSUB_API int32_t WriteVcdTemplate(const char* path);

// Marks a binary with the version ReadFileInfo reports, e.g. QOSUB_FILE_VERSION("0.1.0.0").
#define QOSUB_FILE_VERSION(text) \
    [[maybe_unused]] __attribute__((used)) static const char qosubFileVersion[] = "VardoFileVersion:" text;
