// The program binds libQoSub by name: every service must be exported under its own name,
// and nothing of the library's insides.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <string>

// Loads the built library by path; RTLD_NOW makes any unresolved symbol fail the load here, then
// dlsym must find each service under its plain name.
TEST(QoSubExports, EveryServiceByNameAndNothingElse) {
    const std::string lib = std::string(VARDO_BIN_DIR) + "/libQoSub.so";
    void* handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    const char* names[] = {
        "GetFilenameForOpenOrSave", "GetFileAndFolder", "ShellGetFolder", "GetAColor", "GetAFont", "PrinterSetup",
        "GetHDrop", "InvokeShellProperties", "ExtensionReg", "AllineaConExplorer", "FindMainWindow", "FindDirectCD",
        "EnableTuvo", "EnableRmx", "SoundATune", "SoundAFile", "GoEvents", "MySleep", "GetLVItemText",
        "SetLVItemText", "RemoveLVFocus", "IsFileExisting", "IsFileReadable", "IsFileErasable", "IsFolderWritable",
        "VolumeFreeKB", "GetWinTempPath", "GetProgamFilesFolder", "FFirst", "FNext", "FEnd", "MatchFiles",
        "ReadFileInfo", "DumpFileToPrinter", "OpenFileInSectors", "ReadFileInSectors", "CloseFileInSectors",
        "InStrBackS", "IsLastBackS", "InStrDot", "CheckFileName", "OSType", "ItsNT", "DriveSetting9598",
        "DriveSettingNT", "NTRestart", "ReadRegBlock", "WriteRegBlock", "GetQoDrives"};
    for (const char* n : names) EXPECT_NE(::dlsym(handle, n), nullptr) << n;
    ::dlclose(handle);

    // Counts defined dynamic symbols whose mangled names begin in the vardo or qosub namespace;
    // both names have five characters, hence the 5 after the optional N and K. grep -c prints 0
    // when nothing matches.
    FILE* p = ::popen(("nm -D --defined-only " + lib + " | grep -cE ' _ZN?K?5(vardo|qosub)'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    // Starts at -1 so output that cannot be read as a number does not pass as zero.
    int mangled = -1;
    ASSERT_EQ(std::fscanf(p, "%d", &mangled), 1);
    ::pclose(p);
    EXPECT_EQ(mangled, 0) << "the library's own C++ symbols leak from libQoSub";
}
