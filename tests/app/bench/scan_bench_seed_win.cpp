// Seeds the prefix like a well-used Windows 7 machine: vendors' programs and libraries of varied
// size, thousands of class identifiers naming them, services and drivers, Run-family values in
// both views and several hives, startup folders of several profiles, and scheduled tasks.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <userenv.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/app/bench/scan_bench.h"
#include "tests/support/app_driver_win.h"

namespace {

// Fills the prefix with a repeatable load for the Scan benchmark. SeedMachine runs the stages in a
// fixed order and stops at the first one that fails; they draw from one shared Random and add to
// one SeedCounts. SeedPrograms comes first because later stages register, link to or launch the
// files it writes. Those stages rebuild the paths from vendor and component numbers through
// VendorFolder and Component, so no list of files is passed along. BenchRunKeys and MachineLayout
// hand the same keys and folders to the reference walk, which keeps the two sides in step.
constexpr int kVendors = 150;           // 64-bit vendors in Program Files
constexpr int kVendors32 = 50;          // 32-bit vendors in Program Files (x86)
constexpr int kComponents = 10;         // libraries per vendor
constexpr int kClassIds64 = 7000;
constexpr int kClassIds32 = 3000;
constexpr int kSystemClassIds = 1000;   // of the 64-bit ones, naming the system's own libraries
constexpr int kDrivers = 300;
constexpr int kOwnServices = 200;
constexpr int kProfiles = 3;            // profiles beside the prefix's own user
constexpr int kStartupLinks = 60;       // per startup folder
constexpr int kStartupPrograms = 40;    // per startup folder
constexpr int kTasks = 500;

// Deterministic, so every run seeds the same machine.
struct Random {
  // Must never be zero: the shifts and exclusive-ors would then yield zero for ever. A nonzero
  // state cannot become zero, so a nonzero start is enough.
  std::uint64_t state;
  std::uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Gives 0 to n - 1. A zero n would divide by zero, so callers pass a positive bound.
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
};

// A format with a single number may leave b at its default, as surplus arguments to a printf-style
// call are ignored. Both numbers are int, so the format may hold only int conversions.
std::wstring Format(const wchar_t* format, int a, int b = 0) {
  wchar_t buffer[512];
  std::swprintf(buffer, 512, format, a, b);
  return buffer;
}

// An empty string means that the lookup failed.
std::wstring ShellPath(int csidl) {
  wchar_t path[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : L"";
}

std::wstring ProgramFiles() { return ShellPath(CSIDL_PROGRAM_FILES); }
std::wstring ProgramFiles32() { return ShellPath(CSIDL_PROGRAM_FILESX86); }
std::wstring SystemFolder() { return ShellPath(CSIDL_SYSTEM); }

std::wstring ProfilesFolder() {
  wchar_t path[MAX_PATH] = {};
  // Counted in characters, not bytes, with room for the terminator.
  DWORD size = MAX_PATH;
  return GetProfilesDirectoryW(path, &size) ? path : L"";
}


// Section-like bytes: opcodes, small constants, zero runs, so that no search can skip most bytes.
const std::vector<std::uint8_t>& Pool() {
  // Built once, on first use, then shared by each image. It has a Random of its own with a fixed
  // start, so building it does not shift the numbers the stages draw.
  static const std::vector<std::uint8_t> pool = [] {
    static const std::uint8_t kCommon[] = {0x48, 0x89, 0x8B, 0xE8, 0xFF, 0x00, 0x00, 0x00, 0x4C, 0x24,
                                           0x83, 0xC4, 0x0F, 0x85, 0x74, 0xC3, 0xCC, 0x90, 0x01, 0x10};
    std::vector<std::uint8_t> bytes(8u << 20);
    Random random{0x9E3779B97F4A7C15ull};
    for (std::uint8_t& b : bytes) {
      std::uint64_t r = random.Next();
      // The two lowest bits choose the source: about one byte in four is taken at random from bits
      // 8 to 15, the others come from the table by the bits from 16 up. Using separate bits keeps
      // the choice of source from fixing the value. Three of the table's 20 entries are zero, so
      // zeros make up a little over a tenth of the pool.
      b = (r & 3) == 0 ? static_cast<std::uint8_t>(r >> 8) : kCommon[(r >> 16) % sizeof(kCommon)];
    }
    return bytes;
  }();
  return pool;
}

// A 64-bit PE image of about `size` bytes: headers, a code section holding most of it, a small data
// section. The time stamp and the code's start in the pool differ per file.
bool WritePe(const std::wstring& path, std::uint32_t size, std::uint32_t seed, SeedCounts& counts) {
  const std::uint32_t header = 0x400;
  // Whatever the headers and the data section leave over becomes code, rounded up to the file
  // alignment of 0x200. A size of 0x6000 gives 0x5800 bytes of code and a file of exactly 0x6000.
  // Sizes up to 0xA00 get the minimum of 0x200, so the smallest file is 0xA00 bytes.
  std::uint32_t code = ((size > header + 0x600 ? size - header - 0x400 : 0x200) + 0x1FF) & ~0x1FFu;
  const std::uint32_t data = 0x400;
  // Zero-filled, so the gaps between the headers and the whole data section need no further
  // writing.
  std::vector<std::uint8_t> image(header + code + data, 0);
  IMAGE_DOS_HEADER dos = {};
  dos.e_magic = IMAGE_DOS_SIGNATURE;
  // The offset of the NT headers. The two copies below that add 0x80 must use the same value. NT
  // headers and two section headers end at 0x1D8, well inside the 0x400 bytes reserved.
  dos.e_lfanew = 0x80;
  std::memcpy(image.data(), &dos, sizeof(dos));
  IMAGE_NT_HEADERS64 nt = {};
  nt.Signature = IMAGE_NT_SIGNATURE;
  nt.FileHeader.Machine = IMAGE_FILE_MACHINE_AMD64;
  nt.FileHeader.NumberOfSections = 2;
  nt.FileHeader.TimeDateStamp = 0x4F000000u + seed;
  nt.FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER64);
  nt.FileHeader.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_LARGE_ADDRESS_AWARE;
  nt.OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
  nt.OptionalHeader.AddressOfEntryPoint = 0x1000;
  nt.OptionalHeader.ImageBase = 0x140000000ull;
  nt.OptionalHeader.SectionAlignment = 0x1000;
  nt.OptionalHeader.FileAlignment = 0x200;
  nt.OptionalHeader.MajorSubsystemVersion = 5;
  nt.OptionalHeader.MinorSubsystemVersion = 2;
  // One page for the headers, the code rounded up to whole pages, and one page for the data. With
  // 0x5800 bytes of code that is 0x1000 + 0x6000 + 0x1000 = 0x8000.
  nt.OptionalHeader.SizeOfImage = 0x1000 + ((code + 0xFFF) & ~0xFFFu) + 0x1000;
  nt.OptionalHeader.SizeOfHeaders = header;
  nt.OptionalHeader.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_GUI;
  // The directory entries themselves stay zero: the image has no imports, exports or resources.
  nt.OptionalHeader.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
  std::memcpy(image.data() + 0x80, &nt, sizeof(nt));
  IMAGE_SECTION_HEADER sections[2] = {};
  std::memcpy(sections[0].Name, ".text", 5);
  sections[0].Misc.VirtualSize = code;
  sections[0].VirtualAddress = 0x1000;
  sections[0].SizeOfRawData = code;
  sections[0].PointerToRawData = header;
  sections[0].Characteristics = IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ;
  std::memcpy(sections[1].Name, ".data", 5);
  sections[1].Misc.VirtualSize = data;
  // The first page after the code, by the same rounding as in SizeOfImage; change both together.
  // Code of 0x5800 bytes puts the data at 0x7000.
  sections[1].VirtualAddress = 0x1000 + ((code + 0xFFF) & ~0xFFFu);
  sections[1].SizeOfRawData = data;
  // Already aligned, because the header size and the code size are both multiples of 0x200.
  sections[1].PointerToRawData = header + code;
  sections[1].Characteristics = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE;
  std::memcpy(image.data() + 0x80 + sizeof(nt), sections, sizeof(sections));
  const std::vector<std::uint8_t>& pool = Pool();
  for (std::uint32_t done = 0; done < code;) {
    // The start stays at least 4096 bytes short of the pool's end, so each pass copies something
    // and the loop ends. Code longer than the pool takes several passes: seed 4 starts at 31676
    // and copies to the end of the pool, and the next pass starts at 4096.
    std::size_t from = (static_cast<std::size_t>(seed) * 7919u + done) % (pool.size() - 4096);
    std::uint32_t part = static_cast<std::uint32_t>(std::min<std::size_t>(code - done, pool.size() - from));
    std::memcpy(image.data() + header + done, pool.data() + from, part);
    done += part;
  }
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as a failure too, so a truncated image never enters the counts.
  bool ok = WriteFile(file, image.data(), static_cast<DWORD>(image.size()), &written, nullptr) &&
            written == image.size();
  CloseHandle(file);
  if (ok) {
    ++counts.files;
    counts.file_bytes += image.size();
  }
  return ok;
}

// Most libraries are small, some large; a few are tens of MB (browser engines, game runtimes).
std::uint32_t LibrarySize(Random& random, int index) {
  static const std::uint32_t kLarge[] = {8u << 20, 12u << 20, 16u << 20, 24u << 20, 40u << 20};
  if (index < 5) return kLarge[index];
  std::uint32_t shift = 14 + random.Below(6);  // 16 KB .. 512 KB
  // Adds up to one more doubling: a shift of 16 gives 64 KB to just under 128 KB, and the largest
  // shift, 19, reaches just under 1 MB. Each doubling is equally likely, which keeps small files
  // in the majority.
  return (1u << shift) + random.Below(1u << shift);
}

// Creates the key with its missing parents, or opens it if it exists, so several values can be set
// by repeated calls with the same path. A null name sets the key's default value. The view is
// combined with the access rights and selects the 64-bit or 32-bit side of the registry.
bool SetString(HKEY root, const std::wstring& path, REGSAM view, const wchar_t* name, const std::wstring& data,
               DWORD type = REG_SZ) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The size is in bytes and includes the terminator, as the registry expects for string types.
  LONG status = RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                               static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

// Has no view parameter: its callers write service keys, which belong to the 64-bit view here.
bool SetNumber(HKEY root, const std::wstring& path, const wchar_t* name, DWORD value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  LONG status = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

std::wstring Guid(Random& random) {
  wchar_t text[64];
  // Two draws fill the 128 bits: a gives the first three groups, b the last two. If a is
  // 0x0123456789ABCDEF the text begins {01234567-89AB-CDEF. No version bits are set.
  std::uint64_t a = random.Next(), b = random.Next();
  std::swprintf(text, 64, L"{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return text;
}

// Vendor 7 becomes "Vendor007 Software". The blank is in each such path, so command lines built
// from it must quote it.
std::wstring VendorFolder(bool x86, int vendor) {
  return (x86 ? ProgramFiles32() : ProgramFiles()) + Format(L"\\Vendor%03d Software", vendor);
}

// Names a file that exists only if SeedPrograms has run and the numbers are in range: vendor below
// kVendors, or kVendors32 for x86, and component below kComponents.
std::wstring Component(bool x86, int vendor, int component) {
  return VendorFolder(x86, vendor) + Format(L"\\component%02d.dll", component);
}

bool SeedPrograms(Random& random, SeedCounts& counts) {
  // Runs on across vendors and across both program folders, from 0 to 1999. It is both the index
  // for LibrarySize and the seed of the image, so the five large libraries all fall to the first
  // 64-bit vendor.
  int library = 0;
  for (int x86 = 0; x86 < 2; ++x86) {
    int vendors = x86 != 0 ? kVendors32 : kVendors;
    for (int vendor = 0; vendor < vendors; ++vendor) {
      MakeFolders(VendorFolder(x86 != 0, vendor));
      for (int component = 0; component < kComponents; ++component) {
        if (!WritePe(Component(x86 != 0, vendor, component), LibrarySize(random, library), library, counts)) return false;
        ++library;
      }
      std::uint32_t exe = 64u * 1024 + random.Below(1u << 20);
      // By now library has moved past this vendor's ten, so the seeds are 100010, 100020 and so
      // on, a different one for each vendor.
      if (!WritePe(VendorFolder(x86 != 0, vendor) + L"\\vendorapp.exe", exe, 100000 + library, counts)) return false;
      if (!WritePe(VendorFolder(x86 != 0, vendor) + L"\\updater.exe", 96u * 1024, 200000 + library, counts)) return false;
    }
  }
  return true;
}

// A system library that exists in every prefix, for the class ids that name the system's own.
const wchar_t* const kSystemLibraries[] = {L"shell32.dll", L"ole32.dll", L"oleaut32.dll", L"urlmon.dll",
                                           L"mshtml.dll",  L"shdocvw.dll", L"msxml3.dll", L"comctl32.dll"};

// The index decides the kind: 0 to 999 name system libraries, 1000 to 6999 libraries of 64-bit
// vendors, and 7000 to 9999 those of 32-bit vendors in the 32-bit view. There are 6000 ids for
// 1500 libraries and 3000 for 500, so a library is named about four or six times, as when one file
// serves several classes.
bool SeedClassIds(Random& random, SeedCounts& counts) {
  const wchar_t* const kThreading[] = {L"Apartment", L"Both", L"Free"};
  for (int i = 0; i < kClassIds64 + kClassIds32; ++i) {
    bool x86 = i >= kClassIds64;
    std::wstring server;
    if (!x86 && i < kSystemClassIds) {
      // The bound must match the number of names in kSystemLibraries.
      server = SystemFolder() + L"\\" + kSystemLibraries[random.Below(8)];
    } else {
      server = Component(x86, static_cast<int>(random.Below(x86 ? kVendors32 : kVendors)),
                         static_cast<int>(random.Below(kComponents)));
    }
    std::wstring key = L"Software\\Classes\\CLSID\\" + Guid(random);
    REGSAM view = x86 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    // The default value of the class key is its display name, while the default value of
    // InprocServer32 is the library's path. An id is counted once its three values are set.
    if (!SetString(HKEY_LOCAL_MACHINE, key, view, nullptr, Format(L"Bench Component Class %d", i)) ||
        !SetString(HKEY_LOCAL_MACHINE, key + L"\\InprocServer32", view, nullptr, server) ||
        !SetString(HKEY_LOCAL_MACHINE, key + L"\\InprocServer32", view, L"ThreadingModel", kThreading[random.Below(3)])) {
      return false;
    }
    ++counts.class_ids;
  }
  return true;
}

// The stand-ins are not programs that could run: no service starts by itself, should the prefix's
// service manager restart.
bool SeedServices(Random& random, SeedCounts& counts) {
  std::wstring drivers = SystemFolder() + L"\\drivers";
  for (int i = 0; i < kDrivers; ++i) {
    std::wstring file = Format(L"benchdrv%03d.sys", i);
    if (!WritePe(drivers + L"\\" + file, 16u * 1024 + random.Below(256u * 1024), 300000 + i, counts)) return false;
    std::wstring key = Format(L"System\\CurrentControlSet\\Services\\BenchDrv%03d", i);
    // The path is relative to the Windows folder, a usual form for drivers. The reference walk
    // completes paths that start with system32 in the same way.
    if (!SetString(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, L"ImagePath", L"system32\\drivers\\" + file, REG_EXPAND_SZ) ||
        !SetString(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, L"DisplayName", Format(L"Bench device driver %d", i)) ||
        !SetNumber(HKEY_LOCAL_MACHINE, key, L"Type", SERVICE_KERNEL_DRIVER) ||
        !SetNumber(HKEY_LOCAL_MACHINE, key, L"Start", SERVICE_DEMAND_START) ||
        !SetNumber(HKEY_LOCAL_MACHINE, key, L"ErrorControl", SERVICE_ERROR_NORMAL)) {
      return false;
    }
    ++counts.services;
  }
  for (int i = 0; i < kOwnServices; ++i) {
    // Services 3, 7, 11 and so on belong to 32-bit vendors. The vendor number wraps, so services 3
    // and 103 both get 32-bit vendor 3; the service number at the end of the key keeps them apart.
    bool x86 = i % 4 == 3;
    int vendor = i % (x86 ? kVendors32 : kVendors);
    std::wstring key = Format(L"System\\CurrentControlSet\\Services\\Vendor%03dUpdate%d", vendor, i);
    std::wstring image = L"\"" + VendorFolder(x86, vendor) + L"\\updater.exe\" /service";
    if (!SetString(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, L"ImagePath", image, REG_EXPAND_SZ) ||
        !SetString(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, L"DisplayName", Format(L"Vendor %d update service %d", vendor, i)) ||
        !SetString(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, L"ObjectName", L"LocalSystem") ||
        !SetNumber(HKEY_LOCAL_MACHINE, key, L"Type", SERVICE_WIN32_OWN_PROCESS) ||
        !SetNumber(HKEY_LOCAL_MACHINE, key, L"Start", i % 3 == 0 ? SERVICE_DISABLED : SERVICE_DEMAND_START) ||
        !SetNumber(HKEY_LOCAL_MACHINE, key, L"ErrorControl", SERVICE_ERROR_NORMAL)) {
      return false;
    }
    ++counts.services;
  }
  // Windows keeps the services in ControlSet001, which CurrentControlSet stands for; this Wine has
  // only CurrentControlSet. The copy gives the scanner of the numbered control sets what Windows
  // would show it (the prefix's own services included).
  HKEY current = nullptr;
  HKEY numbered = nullptr;
  // Runs after both loops, so that the copy holds the drivers and services just written.
  // SHCopyKeyW copies subkeys and values at any depth.
  bool copied = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services", 0, KEY_READ | KEY_WOW64_64KEY,
                              &current) == ERROR_SUCCESS &&
                RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"System\\ControlSet001\\Services", 0, nullptr, 0,
                                KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &numbered, nullptr) == ERROR_SUCCESS &&
                SHCopyKeyW(current, nullptr, numbered, 0) == ERROR_SUCCESS;
  // Either handle may still be null, because the chain above stops at its first failure.
  if (current != nullptr) RegCloseKey(current);
  if (numbered != nullptr) RegCloseKey(numbered);
  return copied;
}

// How many Run-family values each key carries (200 in all).
struct RunShare {
  BenchRunKey key;
  int values;
};

// The one list of Run-family keys: SeedRunValues fills them from it and BenchRunKeys derives the
// walk's list from it. A key added here is both seeded and walked.
const std::vector<RunShare>& RunShares() {
  static const std::vector<RunShare> shares = {
      {{HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_WOW64_64KEY}, 60},
      {{HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_WOW64_64KEY}, 50},
      {{HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_WOW64_32KEY}, 40},
      {{HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", KEY_WOW64_64KEY}, 10},
      {{HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", KEY_WOW64_64KEY}, 10},
      {{HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run", KEY_WOW64_64KEY}, 10},
      {{HKEY_USERS, L".DEFAULT\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_WOW64_64KEY}, 20},
  };
  return shares;
}

// Mostly vendors' tray programs; some run a vendor library through rundll32 and some carry a
// name of digits, as on a machine that has met adware: those become findings, whose rows cost too.
bool SeedRunValues(Random& random, SeedCounts& counts) {
  // Counts across the keys, not per key, so value names stay distinct and the one-in-twenty
  // patterns below carry on from one key to the next. Over 200 values each pattern occurs ten
  // times.
  int n = 0;
  for (const RunShare& share : RunShares()) {
    for (int i = 0; i < share.values; ++i, ++n) {
      // Values in the 32-bit view point to 32-bit vendors, whose numbers stop at kVendors32.
      bool x86 = share.key.view == KEY_WOW64_32KEY;
      int vendor = static_cast<int>(random.Below(x86 ? kVendors32 : kVendors));
      std::wstring name = Format(L"Vendor%03d Tray %d", vendor, n);
      std::wstring data = L"\"" + VendorFolder(x86, vendor) + L"\\vendorapp.exe\" /background";
      if (n % 20 == 7) {
        // Only the library is quoted; the entry point follows after the comma. As n is 7, 27, 47
        // and so on here, the component is number 7 each time.
        data = SystemFolder() + L"\\rundll32.exe \"" + Component(x86, vendor, n % kComponents) + L"\",StartTray";
      } else if (n % 20 == 13) {
        // Joins two numbers into a name of digits alone: 13 gives "4001313", 33 gives "4003333".
        name = Format(L"%d%d", 40000 + n, n);
      }
      if (!SetString(share.key.root, share.key.path, share.key.view, name.c_str(), data)) return false;
      ++counts.run_values;
    }
  }
  return true;
}

// The part of the user's startup path that lies below the profile folder, to be appended to other
// profiles. It is cut by length alone, so the startup folder has to lie inside the profile. The
// fixed path is used when the startup path is not the longer one, for instance when its lookup
// failed.
std::wstring StartupSuffix() {
  std::wstring startup = ShellPath(CSIDL_STARTUP);
  std::wstring profile = ShellPath(CSIDL_PROFILE);
  return startup.size() > profile.size() ? startup.substr(profile.size()) : L"\\Start Menu\\Programs\\Startup";
}

bool SeedStartupFolders(Random& random, SeedCounts& counts) {
  // Shared by the links and programs of all folders: the first folder uses 0 to 99, the second
  // starts at 100. File names and image seeds therefore do not repeat between folders.
  int n = 0;
  for (const std::wstring& folder : MachineLayout().startup_folders) {
    // Comes first because the shortcuts and programs are written straight into the folder.
    MakeFolders(folder);
    for (int i = 0; i < kStartupLinks; ++i, ++n) {
      int vendor = static_cast<int>(random.Below(kVendors));
      std::wstring target = VendorFolder(false, vendor) + L"\\vendorapp.exe";
      std::wstring arguments = L"/minimized";
      // Links 4, 19, 34 and 49 of each folder start a library through rundll32 instead of the
      // vendor's program.
      if (i % 15 == 4) {
        target = SystemFolder() + L"\\rundll32.exe";
        arguments = L"\"" + Component(false, vendor, i % kComponents) + L"\",Run";
      }
      if (!WriteShortcut(folder + Format(L"\\Vendor%03d Helper %d.lnk", vendor, n), target, arguments)) return false;
      ++counts.startup_items;
    }
    for (int i = 0; i < kStartupPrograms; ++i, ++n) {
      if (!WritePe(folder + Format(L"\\quicklaunch%03d.exe", n), 24u * 1024 + random.Below(512u * 1024), 400000 + n,
                   counts)) {
        return false;
      }
      ++counts.startup_items;
    }
  }
  return true;
}

// The first call measures, the second converts. The length is passed explicitly, so no terminator
// is counted into the result; empty text gives an empty string.
std::string Utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// Version-2 tasks as the task service stores them: one XML file per task in its folder.
bool SeedTasks(Random& random, SeedCounts& counts) {
  std::wstring folder = MachineLayout().tasks_folder;
  MakeFolders(folder);
  for (int i = 0; i < kTasks; ++i) {
    // Tasks 2, 5, 8 and so on use 32-bit vendors, 166 of the 500. Independently of that, even
    // tasks run the updater and odd ones the main program.
    bool x86 = i % 3 == 2;
    int vendor = static_cast<int>(random.Below(x86 ? kVendors32 : kVendors));
    std::wstring command = VendorFolder(x86, vendor) + (i % 2 == 0 ? L"\\updater.exe" : L"\\vendorapp.exe");
    // The command goes in without XML escaping, so vendor paths must stay free of characters such
    // as & and <. The reference walk searches for the bare Command tags in the first 8191 bytes;
    // keep them free of attributes and near the top.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
        "  <RegistrationInfo><Author>Vendor</Author></RegistrationInfo>\r\n"
        "  <Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger></Triggers>\r\n"
        "  <Settings><Enabled>true</Enabled></Settings>\r\n"
        "  <Actions Context=\"Author\"><Exec><Command>" + Utf8(command) +
        "</Command><Arguments>/check</Arguments></Exec></Actions>\r\n"
        "</Task>\r\n";
    std::wstring path = folder + Format(L"\\Vendor%03d Update Task %d", vendor, i);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, xml.data(), static_cast<DWORD>(xml.size()), &written, nullptr) && written == xml.size();
    CloseHandle(file);
    if (!ok) return false;
    ++counts.tasks;
  }
  return true;
}

// Windows starts the task scheduler at boot; Wine starts it on the first connection, which would
// put its start-up into the Scan's task step.
bool StartTaskScheduler(Random&, SeedCounts&) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager != nullptr ? OpenServiceW(manager, L"Schedule", SERVICE_START) : nullptr;
  // A scheduler that already runs counts as started, so seeding again prints no note.
  bool started = service != nullptr && (StartServiceW(service, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING);
  if (!started) std::printf("note: the task scheduler service did not start (error %lu)\n", GetLastError());
  if (service != nullptr) CloseServiceHandle(service);
  if (manager != nullptr) CloseServiceHandle(manager);
  // Reports success either way: the seeded objects are complete without the scheduler, and the
  // note has told the user.
  return true;
}

}  // namespace

// Keeps the order of RunShares but drops the number of values, which the walk finds by
// enumerating.
const std::vector<BenchRunKey>& BenchRunKeys() {
  static const std::vector<BenchRunKey> keys = [] {
    std::vector<BenchRunKey> all;
    for (const RunShare& share : RunShares()) all.push_back(share.key);
    return all;
  }();
  return keys;
}

// Worked out afresh at each call, by the seeding and by the walk, so both must run as the same
// user to get the same folders. The startup folders are the user's own, those of bench1 to bench3,
// and the common one: five in all.
BenchLayout MachineLayout() {
  BenchLayout layout;
  layout.startup_folders.push_back(ShellPath(CSIDL_STARTUP));
  std::wstring profiles = ProfilesFolder();
  for (int i = 1; i <= kProfiles; ++i) layout.startup_folders.push_back(profiles + Format(L"\\bench%d", i) + StartupSuffix());
  layout.startup_folders.push_back(ShellPath(CSIDL_COMMON_STARTUP));
  // A subfolder of its own, so that listing it does not mix the seeded tasks with others in the
  // Tasks folder.
  layout.tasks_folder = SystemFolder() + L"\\Tasks\\Vendors";
  return layout;
}

bool SeedMachine(SeedCounts& counts, std::string& why) {
  // The fixed start makes the machine repeatable. The stages draw from this one sequence, so
  // adding a draw or moving a stage changes what the later ones produce, and with it the
  // comparison with earlier figures.
  Random random{0x0123456789ABCDEFull};
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  struct Stage {
    const char* name;
    bool (*seed)(Random&, SeedCounts&);
  };
  const Stage stages[] = {{"programs", SeedPrograms},   {"class ids", SeedClassIds},
                          {"services", SeedServices},   {"Run values", SeedRunValues},
                          {"startup folders", SeedStartupFolders}, {"tasks", SeedTasks},
                          {"task scheduler", StartTaskScheduler}};
  // Stops at the first failure and leaves in place what earlier stages wrote. Both ways out
  // balance the CoInitializeEx above.
  for (const Stage& stage : stages) {
    if (!stage.seed(random, counts)) {
      why = std::string("seeding the ") + stage.name + " failed (error " + std::to_string(GetLastError()) + ")";
      CoUninitialize();
      return false;
    }
  }
  CoUninitialize();
  return true;
}
