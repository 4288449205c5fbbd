// The reader library loads its PC/SC and libnfc backends only when a port
// of their kind is first opened: a program on a serial reader never maps
// pcsc-lite or libnfc. This program does not link the library but loads it,
// so that nothing but the library decides what is in the process.
#include "devices/iccrf/iccrf_ext.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

namespace fs = std::filesystem;

using InitFn = int32_t (*)(int32_t, int32_t);

fs::path ProgramDir()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// Whether a file whose name starts with prefix is mapped into this process.
bool Mapped(const std::string &prefix)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.rfind('/');
        if (slash != std::string::npos && line.compare(slash + 1, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

class BackendModules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("iccrf-modules-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // COM1 a libnfc device, COM2 a PC/SC reader, neither of them there;
        // COM3 a serial line that is not there either.
        std::ofstream(dir / "iccrf.conf") << "COM1=nfc:pn532_uart:" << (dir / "no-tty").string()
                                          << "\nCOM2=pcsc:No Such Reader\nCOM3=" << (dir / "no-tty").string() << "\n";
        ::setenv("ICCRF_CONF", (dir / "iccrf.conf").c_str(), 1);
        // A pcscd of its own that is not there: the open fails at once.
        ::setenv("PCSCLITE_CSOCK_NAME", (dir / "no-pcscd.comm").c_str(), 1);
        ::setenv("LIBNFC_AUTO_SCAN", "false", 1);
        ::setenv("LIBNFC_LOG_LEVEL", "0", 1);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The library at path, loaded for this test and left loaded.
    static InitFn Load(const fs::path &path)
    {
        void *library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_TRUE(library) << ::dlerror();
        return library ? reinterpret_cast<InitFn>(::dlsym(library, "rf_init")) : nullptr;
    }

    fs::path dir;
};

} // namespace

TEST_F(BackendModules, EachBackendIsLoadedAtTheFirstOpenOfItsKind)
{
    // A module stays loaded, so only the first run in a process can tell.
    static bool ran = false;
    if (std::exchange(ran, true))
        GTEST_SKIP() << "the backends are loaded already";
    const InitFn rfInit = Load(ProgramDir() / "libiccrf.so");
    ASSERT_TRUE(rfInit);
    EXPECT_EQ(rfInit(2, 115200), ICCRF_EPORT);
    EXPECT_FALSE(Mapped("libpcsclite")) << "serial port only";
    EXPECT_FALSE(Mapped("libnfc")) << "serial port only";

    EXPECT_EQ(rfInit(0, 115200), ICCRF_EPORT);
    EXPECT_TRUE(Mapped("libiccrf_nfc.so"));
    EXPECT_TRUE(Mapped("libnfc.so"));
    EXPECT_FALSE(Mapped("libpcsclite")) << "an nfc: port needs no PC/SC";

    EXPECT_EQ(rfInit(1, 115200), ICCRF_EPORT);
    EXPECT_TRUE(Mapped("libiccrf_pcsc.so"));
    EXPECT_TRUE(Mapped("libpcsclite"));
}

TEST_F(BackendModules, AMissingModuleFailsTheOpenAsAMissingReader)
{
    // A copy of the library in a folder without its modules.
    fs::copy_file(ProgramDir() / "libiccrf.so", dir / "libiccrf.so");
    const InitFn rfInit = Load(dir / "libiccrf.so");
    ASSERT_TRUE(rfInit);
    EXPECT_EQ(rfInit(0, 115200), ICCRF_EPORT);
    EXPECT_EQ(rfInit(1, 115200), ICCRF_EPORT);
    EXPECT_EQ(rfInit(0, 115200), ICCRF_EPORT) << "tried again, fails again";
}
