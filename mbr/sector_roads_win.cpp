/*
 * Moves single 512-byte sectors to and from a physical drive through Win32 device calls, and asks
 * WMI to describe the drive. Each transfer opens the drive, passes the data through an aligned
 * SectorBuffer and keeps the handle only for that call. The SCSI and ATA paths take a set of
 * request fields, which the send functions lay out as ready-made 32-bit bytes or as the native
 * structures, depending on the build. The WMI path must set up COM and its security first, then
 * connect, query and walk the rows, and release its objects before COM ends. SystemSectorRoads
 * offers all of this as one constant table of functions.
 */
#include "mbr/sector_roads_win.h"

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstddef>
#include <cstring>

#include "mbr/mbr_repair.h"
#include "mbr/pass_through_request.h"
#include "platform/com_scope_win.h"
#include "platform/error_text_win.h"
#include "platform/handles_win.h"

namespace {

// The request header has its own copies of the two control codes. Comparing them with the SDK's at
// compile time turns a wrong code into a build error instead of a wrong request to a driver.
static_assert(kIoctlScsiPassThroughDirect == IOCTL_SCSI_PASS_THROUGH_DIRECT);
static_assert(kIoctlAtaPassThroughDirect == IOCTL_ATA_PASS_THROUGH_DIRECT);

// The 32-bit build sends the bytes of pass_through_request.h, which must then be exactly what the
// system's own structures are; the 64-bit build fills the native structures from the same fields.
constexpr bool kLayout32 = sizeof(void*) == 4;

// The SCSI request with its sense area behind it, as the port driver finds it through SenseInfoOffset.
struct ScsiDirectRequest {
  SCSI_PASS_THROUGH_DIRECT header;
  // Sets the sense area apart from the header. In the 32-bit layout the header takes 44 bytes, so
  // with these 4 the sense area starts at 48.
  ULONG filler;
  UCHAR sense[kScsiSenseSize];
};

// These checks bind only the 32-bit build. With 8-byte pointers the structures grow and later
// fields move: DataBuffer is at 20 here but at 24 in the 64-bit layout, so there the left side of
// each condition makes it pass.
static_assert(!kLayout32 || sizeof(SCSI_PASS_THROUGH_DIRECT) == kScsiRequestLength);
static_assert(!kLayout32 || (offsetof(SCSI_PASS_THROUGH_DIRECT, Lun) == 5 &&
                             offsetof(SCSI_PASS_THROUGH_DIRECT, DataIn) == 8 &&
                             offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) == 12 &&
                             offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue) == 16 &&
                             offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 20 &&
                             offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 24 &&
                             offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 28));
static_assert(!kLayout32 || (sizeof(ScsiDirectRequest) == kScsiRequestSize &&
                             offsetof(ScsiDirectRequest, sense) == kScsiSenseOffset));
static_assert(!kLayout32 || sizeof(ATA_PASS_THROUGH_DIRECT) == kAtaRequestSize);
// The two task files are eight bytes each, so CurrentTaskFile at 32 ends a 40-byte request. A
// shifted offset would put the command into the wrong register.
static_assert(!kLayout32 || (offsetof(ATA_PASS_THROUGH_DIRECT, AtaFlags) == 2 &&
                             offsetof(ATA_PASS_THROUGH_DIRECT, DataTransferLength) == 8 &&
                             offsetof(ATA_PASS_THROUGH_DIRECT, TimeOutValue) == 12 &&
                             offsetof(ATA_PASS_THROUGH_DIRECT, DataBuffer) == 20 &&
                             offsetof(ATA_PASS_THROUGH_DIRECT, PreviousTaskFile) == 24 &&
                             offsetof(ATA_PASS_THROUGH_DIRECT, CurrentTaskFile) == 32));

// The port drivers refuse a direct-transfer buffer that is off the adapter's alignment mask, and
// a raw disk read wants sector-aligned memory: the transfers go through one of these.
struct alignas(kSectorSize) SectorBuffer {
  // The first and only member, so the alignment of the structure is also that of the pointer
  // handed to the driver.
  std::uint8_t bytes[kSectorSize];
};

// The number is zero-based: 0 opens \\.\PhysicalDrive0. Sharing both read and write lets the open
// succeed while others have the disk open for either. Callers must test the result before using
// it.
Handle OpenDrive(std::uint32_t drive, DWORD access) {
  const std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(drive);
  return Handle(
      CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
}

// Keeps the low 32 bits. In the 32-bit build that is the whole address and may go into a request;
// in the 64-bit build it serves only for the log line.
std::uint32_t Address32(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// `data` must have room for fields.transfer_length bytes and stay alive during the call, because
// the request carries its address and not the bytes.
bool SendScsiRead(HANDLE drive, const ScsiReadFields& fields, void* data) {
  DWORD returned = 0;
  if constexpr (kLayout32) {
    // The same array is input and output, since the driver returns its status inside the request.
    std::array<std::uint8_t, kScsiRequestSize> request = BuildScsiRequest32(fields, Address32(data));
    return DeviceIoControl(drive, kIoctlScsiPassThroughDirect, request.data(), kScsiRequestSize, request.data(),
                           kScsiRequestSize, &returned, nullptr) != FALSE;
  }
  ScsiDirectRequest request;
  // Zeroing also settles what is not set below, such as PathId, TargetId, the filler and the sense
  // area, so no leftover stack bytes go out with the request.
  std::memset(&request, 0, sizeof request);
  // Counts the header alone, while the sizes given to DeviceIoControl cover the sense area too.
  request.header.Length = sizeof request.header;
  request.header.Lun = fields.lun;
  request.header.CdbLength = fields.cdb_length;
  request.header.SenseInfoLength = fields.sense_length;
  request.header.DataIn = fields.data_in;
  request.header.DataTransferLength = fields.transfer_length;
  request.header.TimeOutValue = fields.timeout_seconds;
  request.header.DataBuffer = data;
  // An offset from the start of the request, not a pointer, so the sense area has to travel in the
  // same buffer as the header.
  request.header.SenseInfoOffset = offsetof(ScsiDirectRequest, sense);
  std::memcpy(request.header.Cdb, fields.cdb.data(), sizeof request.header.Cdb);
  return DeviceIoControl(drive, kIoctlScsiPassThroughDirect, &request, sizeof request, &request, sizeof request,
                         &returned, nullptr) != FALSE;
}

// Serves both directions: fields.flags says whether the drive fills `data` or takes its bytes from
// it, and nothing else here differs between a read and a write.
bool SendAta(HANDLE drive, const AtaFields& fields, void* data) {
  DWORD returned = 0;
  if constexpr (kLayout32) {
    std::array<std::uint8_t, kAtaRequestSize> request = BuildAtaRequest32(fields, Address32(data));
    return DeviceIoControl(drive, kIoctlAtaPassThroughDirect, request.data(), kAtaRequestSize, request.data(),
                           kAtaRequestSize, &returned, nullptr) != FALSE;
  }
  ATA_PASS_THROUGH_DIRECT request;
  // This leaves PreviousTaskFile zero. It holds the high halves of the registers, which only
  // 48-bit commands use.
  std::memset(&request, 0, sizeof request);
  request.Length = sizeof request;
  request.AtaFlags = fields.flags;
  request.DataTransferLength = fields.transfer_length;
  request.TimeOutValue = fields.timeout_seconds;
  request.DataBuffer = data;
  std::array<std::uint8_t, 8> task = AtaTaskFile(fields);
  std::memcpy(request.CurrentTaskFile, task.data(), task.size());
  return DeviceIoControl(drive, kIoctlAtaPassThroughDirect, &request, sizeof request, &request, sizeof request,
                         &returned, nullptr) != FALSE;
}

// A BSTR given back on every path out of the lookup.
class OwnedBstr {
 public:
  // A failed allocation leaves null, which SysFreeString accepts, so the destructor needs no test.
  explicit OwnedBstr(const wchar_t* text) : value_(SysAllocString(text)) {}
  ~OwnedBstr() { SysFreeString(value_); }
  // A copy would free the same string twice.
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  BSTR get() const { return value_; }

 private:
  BSTR value_;
};

// The objects of one lookup, kept together so that the clean-up line can name them.
struct WmiLookup {
  // Members are destroyed in reverse order, so when an exception skips the explicit resets, the
  // row still goes first and the locator last.
  ComPtr<IWbemLocator> locator;
  ComPtr<IWbemServices> services;
  ComPtr<IEnumWbemClassObject> rows;
  ComPtr<IWbemClassObject> row;
  VARTYPE last_type = VT_EMPTY;  // of the last value read
};

// The three outcomes steer the row loop: a number is compared with the wanted drive, an empty
// value skips the row, and a failure ends the lookup.
enum class IndexRead { kNumber, kEmpty, kFailed };

// `index` is written only when the result is kNumber.
IndexRead ReadIndex(WmiLookup& wmi, std::int32_t& index) {
  VARIANT value;
  VariantInit(&value);
  if (FAILED(wmi.row.get()->Get(L"Index", 0, &value, nullptr, nullptr))) return IndexRead::kFailed;
  // Noted before VariantClear, which sets the type back to VT_EMPTY.
  wmi.last_type = value.vt;
  IndexRead result = IndexRead::kNumber;
  // A uint32 property comes as VT_I4; the other integer types are taken as well.
  switch (value.vt) {
    case VT_I4: index = value.lVal; break;
    case VT_UI4: index = static_cast<std::int32_t>(value.ulVal); break;
    case VT_INT: index = value.intVal; break;
    case VT_UINT: index = static_cast<std::int32_t>(value.uintVal); break;
    case VT_I2: index = value.iVal; break;
    case VT_UI2: index = value.uiVal; break;
    case VT_UI1: index = value.bVal; break;
    default: result = IndexRead::kEmpty; break;  // VT_NULL, VT_EMPTY or nothing a drive number can be
  }
  // The integers own nothing, but the default case may hold a string or an object that has to be
  // freed.
  VariantClear(&value);
  return result;
}

// The string property `name` into `out`, only when it is there and not empty.
bool ReadText(WmiLookup& wmi, const wchar_t* name, std::wstring& out) {
  VARIANT value;
  VariantInit(&value);
  bool found = false;
  if (SUCCEEDED(wmi.row.get()->Get(name, 0, &value, nullptr, nullptr))) {
    wmi.last_type = value.vt;
    // A property without a value comes as VT_NULL and stops at the type test. The null test is
    // needed as well, because a null BSTR is a legal empty string.
    if (value.vt == VT_BSTR && value.bstrVal != nullptr && SysStringLen(value.bstrVal) != 0) {
      out.assign(value.bstrVal, SysStringLen(value.bstrVal));
      found = true;
    }
  }
  // Also runs after a failed Get, which VariantInit above makes possible by giving the variant a
  // valid empty state.
  VariantClear(&value);
  return found;
}

// Each property is taken on its own: a missing one keeps its old field and does not stop those
// after it. `text` can be shared because ReadText writes to it only on success.
void ReadMatchingRow(WmiLookup& wmi, MbrView& view, DebugLog& log) {
  std::wstring text;
  if (ReadText(wmi, L"Model", text)) {
    view.model = text;
    log.Write(L"[GVInf] Model OK");
  }
  if (ReadText(wmi, L"DeviceID", text)) {
    view.device_id = text;
    log.Write(L"[GVInf] DeviceID OK : %s", text.c_str());
  }
  if (ReadText(wmi, L"InterfaceType", text)) {
    view.interface_type = text;
    log.Write(L"[GVInf] InterfaceType OK : %s", text.c_str());
  }
  if (ReadText(wmi, L"Manufacturer", text)) {
    view.manufacturer = text;
    log.Write(L"[GVInf] Manufacturer OK : %s", text.c_str());
  }
  if (ReadText(wmi, L"MediaType", text)) {
    view.media_type = text;
    log.Write(L"[GVInf] MediaType OK : %s", text.c_str());
  }
}

// Stops at the first failing step and leaves what was obtained so far in `wmi`, where the caller
// logs and releases it. The last step logged shows how far the lookup came.
void QueryDiskDrives(WmiLookup& wmi, MbrView& view, DebugLog& log) {
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(wmi.locator.put())))) {
    return;
  }
  log.Write(L"[GVInf] ConnectServer ...");
  OwnedBstr space(L"ROOT\\CIMV2");
  if (FAILED(wmi.locator.get()->ConnectServer(space.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                              wmi.services.put())) ||
      !wmi.services) {
    return;
  }
  log.Write(L"[GVInf] SetProxy ...");
  // Must come before the query: WMI acts on behalf of the caller and needs the proxy to allow
  // impersonation.
  if (FAILED(CoSetProxyBlanket(wmi.services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                               RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE))) {
    return;
  }
  log.Write(L"[GVInf] ExecQuery ...");
  OwnedBstr language(L"WQL");
  OwnedBstr query(L"SELECT * FROM Win32_DiskDrive");
  // Returns before the rows are ready, so an error in the query itself may show up only in Next.
  // Forward-only rows can be walked once.
  if (FAILED(wmi.services.get()->ExecQuery(language.get(), query.get(),
                                           WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                           wmi.rows.put())) ||
      !wmi.rows) {
    return;
  }
  // Walks to the end even after a match. For drive 1 among rows 0, 1 and 2, row 0 is logged and
  // passed over, row 1 fills the view, row 2 is passed over, and the next call yields no row and
  // returns. If two rows had the same Index, the later one's non-empty strings would win.
  for (;;) {
    log.Write(L"[GVInf] Get Next Enum...");
    ULONG returned = 0;
    // WBEM_S_FALSE with no row is the end of the rows; a failure ends the lookup the same way.
    if (FAILED(wmi.rows.get()->Next(WBEM_INFINITE, 1, wmi.row.put(), &returned)) || returned == 0 || !wmi.row) {
      return;
    }
    log.Write(L"[GVInf] Get index...");
    std::int32_t index = 0;
    const IndexRead read = ReadIndex(wmi, index);
    if (read == IndexRead::kFailed) return;
    if (read == IndexRead::kEmpty) continue;
    if (index != view.drive_index) {
      log.Write(L"[GVInf] [%d] Next index...", index);
      continue;
    }
    log.Write(L"[GVInf] Index OK [%d]", index);
    // Set before the strings are read, so it stands even when the row has none of them.
    view.management_index = index;
    ReadMatchingRow(wmi, view, log);
  }
}

std::uint32_t PointerValue(const void* pointer) { return Address32(pointer); }

void ReadDiskInfoOnThread(MbrView& view, DebugLog& log) {
  // Declared before the WMI objects and so destroyed after them, also when an exception unwinds
  // this function.
  ComScope com(COINIT_MULTITHREADED);
  if (!com.usable) return;
  // RPC_E_TOO_LATE: the process set its security before (another lookup); that setting holds.
  const HRESULT security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                                RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  if (FAILED(security) && security != RPC_E_TOO_LATE) return;
  WmiLookup wmi;
  QueryDiskDrives(wmi, view, log);
  // Taken before the resets, which clear the pointers. By the time they are logged they are mere
  // numbers and must not be followed.
  const std::uint32_t row = PointerValue(wmi.row.get());
  const std::uint32_t services = PointerValue(wmi.services.get());
  const std::uint32_t locator = PointerValue(wmi.locator.get());
  const std::uint32_t rows = PointerValue(wmi.rows.get());
  // The objects go before COM is given back on this thread.
  wmi.row.reset();
  wmi.rows.reset();
  wmi.services.reset();
  wmi.locator.reset();
  log.Write(L"[GVInf] Cleanup [pclsObj : 0x%x] [pSvc : 0x%x] [pLoc : 0x%x] [pEnumerator : 0x%x] [vtProp : 0x%x]",
            row, services, locator, rows, static_cast<std::uint32_t>(wmi.last_type));
}

}  // namespace

bool ReadSectorUser(std::uint8_t* buffer, std::uint32_t drive) {
  Handle disk = OpenDrive(drive, GENERIC_READ);
  if (!disk) return false;
  // What ReadFile does not write keeps the caller's bytes, as if it had read into the buffer itself.
  SectorBuffer data;
  std::memcpy(data.bytes, buffer, kSectorSize);
  DWORD got = 0;
  // A fresh handle stands at offset 0, so no seek is needed. A raw disk takes only whole sectors.
  const bool read = ReadFile(disk.get(), data.bytes, kSectorSize, &got, nullptr) != FALSE;
  std::memcpy(buffer, data.bytes, kSectorSize);
  return read;
}

bool ReadSectorScsi(std::uint8_t* buffer, std::uint32_t drive) {
  // Write access is needed even for a read, because the pass-through control codes are defined to
  // require both rights.
  Handle disk = OpenDrive(drive, GENERIC_READ | GENERIC_WRITE);
  if (!disk) return false;
  SectorBuffer data = {};
  std::memset(buffer, 0, kSectorSize);
  const bool sent = SendScsiRead(disk.get(), ScsiReadSectorZero(drive), data.bytes);
  // After a failed call the caller sees zeros, not whatever part the driver may have delivered.
  if (sent) std::memcpy(buffer, data.bytes, kSectorSize);
  return sent;
}

bool ReadSectorAta(std::uint16_t extra_flags, std::uint32_t address, std::uint8_t* buffer, std::uint32_t drive,
                   std::uint8_t command) {
  Handle disk = OpenDrive(drive, GENERIC_READ | GENERIC_WRITE);
  if (!disk) return false;
  SectorBuffer data = {};
  std::memset(buffer, 0, kSectorSize);
  // The first argument selects a read. The sector address and the command come from the caller, so
  // different ATA read commands can share this path.
  const bool sent = SendAta(disk.get(), AtaSectorTransfer(false, extra_flags, address, command), data.bytes);
  if (sent) std::memcpy(buffer, data.bytes, kSectorSize);
  return sent;
}

bool WriteSectorAta(std::wstring& error, std::uint16_t extra_flags, const std::uint8_t* buffer, std::uint32_t drive,
                    std::uint32_t address, std::uint8_t command) {
  Handle disk = OpenDrive(drive, GENERIC_READ | GENERIC_WRITE);
  if (!disk) {
    error = L"CreateFile failed with error : " + ErrorText(GetLastError());
    return false;
  }
  SectorBuffer data;
  // The copy gives the driver aligned, writable memory while the caller's buffer stays const.
  std::memcpy(data.bytes, buffer, kSectorSize);
  if (!SendAta(disk.get(), AtaSectorTransfer(true, extra_flags, address, command), data.bytes)) {
    // The error is read while `disk` is still open, since closing the handle could replace it.
    error = L"DeviceIoControl failed with error : " + ErrorText(GetLastError());
    return false;
  }
  return true;
}

void ReadDiskInfo(MbrView& view, DebugLog& log) {
  try {
    // By the time the handler runs, unwinding has already left the lookup's scopes. Fields filled
    // before the exception keep their new values.
    ReadDiskInfoOnThread(view, log);
  } catch (...) {
    log.Write(L"[MBR] Exception in getVolumeInfos");
  }
}

bool AtaPassThroughOnThisWindows() {
  OSVERSIONINFOEXW version = {};
  // The size tells the call that this is the extended structure, without which the service pack
  // and product type would not be filled.
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version))) return true;
  // The product type is needed because a workstation and a server can share a version number, as
  // with 5.2.
  return AtaPassThroughAvailable(version.dwMajorVersion, version.dwMinorVersion, version.wServicePackMajor,
                                 version.wProductType == VER_NT_WORKSTATION);
}

const SectorRoads& SystemSectorRoads() {
  // Filled once, on the first call, even if several threads arrive together; the reference stays
  // valid until the program ends.
  static const SectorRoads roads = [] {
    SectorRoads filled;
    // The lambdas capture nothing, so they convert to plain function pointers. They ignore the
    // context, which stays null.
    filled.read_user = [](void*, std::uint8_t* buffer, std::uint32_t drive) { return ReadSectorUser(buffer, drive); };
    filled.read_scsi = [](void*, std::uint8_t* buffer, std::uint32_t drive) { return ReadSectorScsi(buffer, drive); };
    filled.read_ata = [](void*, std::uint16_t extra_flags, std::uint32_t address, std::uint8_t* buffer,
                         std::uint32_t drive, std::uint8_t command) {
      return ReadSectorAta(extra_flags, address, buffer, drive, command);
    };
    // Drive and address come in the opposite order to read_ata. Both are 32-bit numbers, so the
    // compiler would not notice a swap.
    filled.write_ata = [](void*, std::wstring& error, std::uint16_t extra_flags, const std::uint8_t* buffer,
                          std::uint32_t drive, std::uint32_t address, std::uint8_t command) {
      return WriteSectorAta(error, extra_flags, buffer, drive, address, command);
    };
    filled.read_disk_info = [](void*, MbrView& view, DebugLog& log) { ReadDiskInfo(view, log); };
    return filled;
  }();
  return roads;
}
