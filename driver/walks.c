/* Deepglass: the kernel walks. The module list works on every build; what reads or patches the
 * 32-bit service table exists only in the 32-bit driver, and fails cleanly elsewhere. */
#include "deepglass.h"

#include <ntimage.h>

NTSYSAPI NTSTATUS NTAPI ZwQuerySystemInformation(ULONG info_class, PVOID buffer, ULONG length,
                                                 PULONG returned);
#define DG_SYSTEM_MODULE_INFORMATION 11

DgModuleList *dg_query_modules(void) {
  ULONG size = 0x4000;
  for (int attempt = 0; attempt < 4; ++attempt) {
    DgModuleList *list = (DgModuleList *)ExAllocatePoolWithTag(PagedPool, size, DG_POOL_TAG);
    if (list == NULL) {
      return NULL;
    }
    ULONG needed = 0;
    NTSTATUS status = ZwQuerySystemInformation(DG_SYSTEM_MODULE_INFORMATION, list, size, &needed);
    if (NT_SUCCESS(status) && list->count <= (size - sizeof(ULONG)) / sizeof(DgModule) + 1 &&
        list->count > 0) {
      return list;
    }
    ExFreePoolWithTag(list, DG_POOL_TAG);
    if (status != STATUS_INFO_LENGTH_MISMATCH) {
      return NULL;
    }
    size = needed > size ? needed + 0x1000 : size * 2;
  }
  return NULL;
}

const DgModule *dg_module_of(const DgModuleList *list, ULONG_PTR address) {
  for (ULONG i = 0; list != NULL && i < list->count; ++i) {
    ULONG_PTR base = (ULONG_PTR)list->modules[i].image_base;
    ULONG size = list->modules[i].image_size;
    if (base != 0 && size != 0 && address >= base && address <= base + size) {
      return &list->modules[i];
    }
  }
  return NULL;
}

static const char *file_part(const DgModule *module) {
  USHORT offset = module->file_name_offset;
  return (const char *)module->full_path + (offset < sizeof module->full_path ? offset : 0);
}

/* The module's full name as a terminated text, whatever the list held. */
static void module_name(char *to, ULONG size, const DgModule *module) {
  char name[sizeof module->full_path + 1];
  RtlCopyMemory(name, module->full_path, sizeof module->full_path);
  name[sizeof module->full_path] = '\0';
  dg_copy_text(to, size, name);
}

#if DG_KERNEL_WALKS

typedef struct DgServiceDescriptor {
  ULONG_PTR *base;
  PULONG counts;
  ULONG limit;
  PUCHAR arguments;
} DgServiceDescriptor;

/* Every page of the range is resident now. Without structured exception handling this is what
 * stands between a bad address and a stop of the system. */
static BOOLEAN readable(ULONG_PTR address, ULONG length) {
  if (length == 0 || address + length < address) {
    return FALSE;
  }
  ULONG_PTR page = address & ~(ULONG_PTR)(PAGE_SIZE - 1);
  for (; page < address + length; page += PAGE_SIZE) {
    if (!MmIsAddressValid((PVOID)page)) {
      return FALSE;
    }
  }
  return TRUE;
}

/* A second, writable kernel mapping of resident memory: the pages stay where they are, only this
 * view of them can be written. */
static PVOID map_writable(PVOID address, ULONG length, PMDL *mdl_out) {
  *mdl_out = NULL;
  if (!readable((ULONG_PTR)address, length)) {
    return NULL;
  }
  PMDL mdl = IoAllocateMdl(address, length, FALSE, FALSE, NULL);
  if (mdl == NULL) {
    return NULL;
  }
  MmBuildMdlForNonPagedPool(mdl);
  mdl->MdlFlags &= ~MDL_SOURCE_IS_NONPAGED_POOL;
  mdl->MdlFlags |= MDL_PAGES_LOCKED;
  PVOID view = MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, NULL, FALSE,
                                            NormalPagePriority);
  if (view == NULL) {
    mdl->MdlFlags &= ~MDL_PAGES_LOCKED;
    IoFreeMdl(mdl);
    return NULL;
  }
  *mdl_out = mdl;
  return view;
}

static void unmap_writable(PVOID view, PMDL mdl) {
  if (view != NULL && mdl != NULL) {
    MmUnmapLockedPages(view, mdl);
  }
  if (mdl != NULL) {
    mdl->MdlFlags &= ~MDL_PAGES_LOCKED;
    IoFreeMdl(mdl);
  }
}

static BOOLEAN in_kernel(const DgState *state, ULONG_PTR address) {
  return address >= state->kernel_start && address <= state->kernel_end;
}

static void map_service_table(DgState *state) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, L"KeServiceDescriptorTable");
  DgServiceDescriptor *table = (DgServiceDescriptor *)MmGetSystemRoutineAddress(&name);
  if (table == NULL || table->base == NULL || table->limit == 0 || table->limit > 0x1000 ||
      !in_kernel(state, (ULONG_PTR)table->base)) {
    return;
  }
  PMDL mdl = NULL;
  PVOID view = map_writable(table->base, table->limit * sizeof(ULONG_PTR), &mdl);
  if (view == NULL) {
    return;
  }
  state->live_table = table->base;
  state->writable_table = (ULONG_PTR *)view;
  state->table_mdl = mdl;
  state->service_count = table->limit;
  state->table_mapped = TRUE;
}


/* The index that a system-call stub loads ("mov eax, index" as its first instruction). */
static BOOLEAN stub_index(ULONG_PTR stub, ULONG *index) {
  if (!readable(stub, 5) || *(const UCHAR *)stub != 0xB8) {
    return FALSE;
  }
  RtlCopyMemory(index, (const void *)(stub + 1), sizeof *index);
  return TRUE;
}

/* The name of the ntdll export whose stub carries the service index, or "unknown". Runs in the
 * client's process, where ntdll is mapped at the base the module list reports. */
static void service_name(const DgState *state, ULONG index, char *to, ULONG size) {
  dg_copy_text(to, size, "unknown");
  ULONG_PTR base = state->ntdll_base;
  if (base == 0 || !readable(base, sizeof(IMAGE_DOS_HEADER))) {
    return;
  }
  const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 || dos->e_lfanew > 0x1000) {
    return;
  }
  const IMAGE_NT_HEADERS32 *nt = (const IMAGE_NT_HEADERS32 *)(base + (ULONG)dos->e_lfanew);
  if (!readable((ULONG_PTR)nt, sizeof *nt) || nt->Signature != IMAGE_NT_SIGNATURE) {
    return;
  }
  const IMAGE_DATA_DIRECTORY *dir = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ULONG image_size = nt->OptionalHeader.SizeOfImage;
  if (dir->VirtualAddress == 0 || dir->Size < sizeof(IMAGE_EXPORT_DIRECTORY) ||
      dir->VirtualAddress >= image_size || dir->Size > image_size - dir->VirtualAddress) {
    return;
  }
  const IMAGE_EXPORT_DIRECTORY *exports =
      (const IMAGE_EXPORT_DIRECTORY *)(base + dir->VirtualAddress);
  if (!readable((ULONG_PTR)exports, sizeof *exports)) {
    return;
  }
  ULONG names = exports->NumberOfNames, functions = exports->NumberOfFunctions;
  if (names > 0x10000 || functions > 0x10000 || exports->AddressOfNames >= image_size ||
      exports->AddressOfNameOrdinals >= image_size || exports->AddressOfFunctions >= image_size) {
    return;
  }
  const ULONG *name_rvas = (const ULONG *)(base + exports->AddressOfNames);
  const USHORT *ordinals = (const USHORT *)(base + exports->AddressOfNameOrdinals);
  const ULONG *function_rvas = (const ULONG *)(base + exports->AddressOfFunctions);
  if (!readable((ULONG_PTR)name_rvas, names * 4) || !readable((ULONG_PTR)ordinals, names * 2) ||
      !readable((ULONG_PTR)function_rvas, functions * 4)) {
    return;
  }
  for (ULONG i = 0; i < names; ++i) {
    USHORT ordinal = ordinals[i];
    if (ordinal >= functions) {
      continue;
    }
    ULONG rva = function_rvas[ordinal];
    if (rva >= dir->VirtualAddress && rva < dir->VirtualAddress + dir->Size) {
      continue; /* a forwarder, not code */
    }
    ULONG found = 0;
    if (rva >= image_size || !stub_index(base + rva, &found) || found != index) {
      continue;
    }
    ULONG name_rva = name_rvas[i];
    if (name_rva >= image_size || !readable(base + name_rva, 1)) {
      return;
    }
    char text[OX_DRIVER_TEXT_SIZE];
    ULONG n = 0;
    const char *name = (const char *)(base + name_rva);
    while (n < OX_DRIVER_TEXT_MAX && readable((ULONG_PTR)(name + n), 1) && name[n] != '\0') {
      text[n] = name[n];
      ++n;
    }
    text[n] = '\0';
    dg_copy_text(to, size, text);
    return;
  }
}

static void holder_name(const DgModuleList *modules, ULONG_PTR address, char *to, ULONG size) {
  const DgModule *module = dg_module_of(modules, address);
  if (module != NULL) {
    module_name(to, size, module);
  } else {
    dg_copy_text(to, size, "Unknown");
  }
}

BOOLEAN dg_ssdt_next(DgState *state, OxHookRecord *record) {
  if (!state->table_mapped) {
    return FALSE;
  }
  for (ULONG i = state->ssdt_cursor; i < state->service_count; ++i) {
    ULONG_PTR address = state->live_table[i];
    if (in_kernel(state, address)) {
      continue;
    }
    DgModuleList *modules = dg_query_modules();
    holder_name(modules, address, record->module_name, sizeof record->module_name);
    if (modules != NULL) {
      ExFreePoolWithTag(modules, DG_POOL_TAG);
    }
    service_name(state, i, record->function_name, sizeof record->function_name);
    record->index = i;
    record->address = (ULONG)address;
    state->ssdt_cursor = i + 1;
    return TRUE;
  }
  state->ssdt_cursor = 0;
  return FALSE;
}

/* Where the routine's first instruction leads: 0 for none, 0xCC for a breakpoint byte. */
static ULONG_PTR first_jump(ULONG_PTR routine) {
  if (!readable(routine, 5)) {
    return 0;
  }
  return dg_first_jump((const uint8_t *)routine, (uint32_t)routine);
}

BOOLEAN dg_inline_next(DgState *state, OxInlineRecord *record) {
  if (!state->table_mapped) {
    state->inline_cursor = 0;
    return FALSE;
  }
  for (ULONG i = state->inline_cursor; i < state->service_count; ++i) {
    ULONG_PTR routine = state->live_table[i];
    ULONG_PTR target = first_jump(routine);
    if (target == 0 || (target != 0xCC && in_kernel(state, target))) {
      continue;
    }
    service_name(state, i, record->function_name, sizeof record->function_name);
    if (target == 0xCC) {
      dg_copy_text(record->module_name, sizeof record->module_name, "Unknown");
    } else {
      DgModuleList *modules = dg_query_modules();
      holder_name(modules, target, record->module_name, sizeof record->module_name);
      if (modules != NULL) {
        ExFreePoolWithTag(modules, DG_POOL_TAG);
      }
    }
    record->index = i;
    record->jump_target = (ULONG)target;
    record->routine_address = (ULONG)routine;
    state->inline_cursor = i + 1;
    return TRUE;
  }
  state->inline_cursor = 0;
  return FALSE;
}

BOOLEAN dg_ssdt_restore(DgState *state, ULONG index) {
  if (!state->table_mapped || state->true_table == NULL || index >= state->service_count) {
    return FALSE;
  }
  InterlockedExchange((volatile LONG *)&state->writable_table[index],
                      (LONG)state->true_table[index]);
  return TRUE;
}

/* Writes the bytes onto the start of a routine of the kernel image: nowhere else. */
BOOLEAN dg_write_code(DgState *state, const OxWriteRecord *record) {
  if (!state->table_mapped || record->index >= state->service_count) {
    return FALSE;
  }
  ULONG_PTR routine = state->live_table[record->index];
  if (!in_kernel(state, routine) || !in_kernel(state, routine + OX_DRIVER_CODE_BYTES)) {
    return FALSE;
  }
  PMDL mdl = NULL;
  UCHAR *view = (UCHAR *)map_writable((PVOID)routine, OX_DRIVER_CODE_BYTES, &mdl);
  if (view == NULL) {
    return FALSE;
  }
  RtlCopyMemory(view, record->bytes, OX_DRIVER_CODE_BYTES);
  unmap_writable(view, mdl);
  return TRUE;
}

#define DG_PROCESS_TERMINATE 0x0001u

typedef NTSTATUS(NTAPI *DgOpenProcess)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PCLIENT_ID);
typedef NTSTATUS(NTAPI *DgTerminateProcess)(HANDLE, NTSTATUS);
typedef NTSTATUS(NTAPI *DgClose)(HANDLE);

/* The true routine of a service whose kernel stub is given, or NULL. */
static PVOID true_routine(const DgState *state, PVOID stub) {
  ULONG index = 0;
  if (state->true_table == NULL || !stub_index((ULONG_PTR)stub, &index) ||
      index >= state->service_count || !in_kernel(state, state->true_table[index])) {
    return NULL;
  }
  return (PVOID)state->true_table[index];
}

/* Offset of the previous-mode byte in the thread object, read from ExGetPreviousMode
 * ("mov eax, fs:[124h]; mov al, [eax+offset]"), or 0 when the routine looks otherwise. */
static ULONG previous_mode_offset(void) {
  const UCHAR *code = (const UCHAR *)ExGetPreviousMode;
  if (!readable((ULONG_PTR)code, 12) || code[6] != 0x8A || code[7] != 0x80) {
    return 0;
  }
  ULONG offset;
  RtlCopyMemory(&offset, code + 8, sizeof offset);
  return offset > 0 && offset < 0x400 ? offset : 0;
}

BOOLEAN dg_kill_process(DgState *state, ULONG pid) {
  DgOpenProcess open = (DgOpenProcess)true_routine(state, (PVOID)ZwOpenProcess);
  DgTerminateProcess terminate = (DgTerminateProcess)true_routine(state, (PVOID)ZwTerminateProcess);
  ULONG offset = previous_mode_offset();
  /* The idle and System processes cannot be ended, and ending csrss stops the system. */
  if (open == NULL || terminate == NULL || offset == 0 || pid == 0 || pid == 4 ||
      pid == state->system_pid || pid == state->csrss_pid) {
    return FALSE;
  }
  UCHAR *mode = (UCHAR *)KeGetCurrentThread() + offset;
  UCHAR old_mode = *mode;
  *mode = KernelMode;
  HANDLE process = NULL;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, NULL, OBJ_KERNEL_HANDLE, NULL, NULL);
  CLIENT_ID client;
  client.UniqueProcess = (HANDLE)(ULONG_PTR)pid;
  client.UniqueThread = NULL;
  NTSTATUS status = open(&process, DG_PROCESS_TERMINATE, &attributes, &client);
  BOOLEAN done = FALSE;
  if (NT_SUCCESS(status)) {
    done = NT_SUCCESS(terminate(process, STATUS_SUCCESS));
    ZwClose(process);
  }
  *mode = old_mode;
  return done;
}

BOOLEAN dg_read_code(DgState *state, OxWriteRecord *record) {
  if (!state->table_mapped || record->index >= state->service_count) {
    return FALSE;
  }
  ULONG_PTR routine = state->live_table[record->index];
  if (!in_kernel(state, routine) || !in_kernel(state, routine + OX_DRIVER_CODE_BYTES) ||
      !readable(routine, OX_DRIVER_CODE_BYTES)) {
    return FALSE;
  }
  RtlCopyMemory(record->bytes, (const void *)routine, OX_DRIVER_CODE_BYTES);
  return TRUE;
}

typedef NTSTATUS(NTAPI *DgOpenKey)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES);
typedef NTSTATUS(NTAPI *DgEnumerateKey)(HANDLE, ULONG, KEY_INFORMATION_CLASS, PVOID, ULONG,
                                        PULONG);
typedef NTSTATUS(NTAPI *DgQueryKey)(HANDLE, KEY_INFORMATION_CLASS, PVOID, ULONG, PULONG);
typedef NTSTATUS(NTAPI *DgDeleteKey)(HANDLE);

typedef struct DgKeyRoutines {
  DgOpenKey open;
  DgEnumerateKey enumerate;
  DgQueryKey query;
  DgDeleteKey delete_key;
} DgKeyRoutines;

/* Deeper trees than this are not deleted: the kernel stack is small. */
#define DG_KEY_DEPTH_MAX 32
#define DG_KEY_INFO_SIZE 1024u

/* Deletes the subkeys from the last index down, then the key itself; the result is the key's own
 * delete. */
static NTSTATUS delete_tree(const DgKeyRoutines *routines, HANDLE parent, PUNICODE_STRING name,
                            ULONG depth) {
  if (depth > DG_KEY_DEPTH_MAX) {
    return STATUS_UNSUCCESSFUL;
  }
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, parent,
                             NULL);
  HANDLE key = NULL;
  NTSTATUS status =
      routines->open(&key, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, &attributes);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  UCHAR *info = (UCHAR *)ExAllocatePoolWithTag(PagedPool, DG_KEY_INFO_SIZE, DG_POOL_TAG);
  if (info == NULL) {
    ZwClose(key);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  ULONG got = 0;
  status = routines->query(key, KeyFullInformation, info, DG_KEY_INFO_SIZE, &got);
  if (NT_SUCCESS(status)) {
    ULONG subkeys = ((const KEY_FULL_INFORMATION *)info)->SubKeys;
    for (ULONG i = subkeys; i-- > 0;) {
      if (!NT_SUCCESS(routines->enumerate(key, i, KeyBasicInformation, info, DG_KEY_INFO_SIZE,
                                          &got))) {
        continue;
      }
      KEY_BASIC_INFORMATION *basic = (KEY_BASIC_INFORMATION *)info;
      if (basic->NameLength == 0 || basic->NameLength > 0xFFFEu ||
          basic->NameLength > DG_KEY_INFO_SIZE - FIELD_OFFSET(KEY_BASIC_INFORMATION, Name)) {
        continue;
      }
      UNICODE_STRING child;
      child.Length = child.MaximumLength = (USHORT)basic->NameLength;
      child.Buffer = basic->Name;
      delete_tree(routines, key, &child, depth + 1);
    }
    status = routines->delete_key(key);
  }
  ExFreePoolWithTag(info, DG_POOL_TAG);
  ZwClose(key);
  return status;
}

BOOLEAN dg_delete_key_tree(DgState *state, const WCHAR *path, ULONG length) {
  DgKeyRoutines routines;
  routines.open = (DgOpenKey)true_routine(state, (PVOID)ZwOpenKey);
  routines.enumerate = (DgEnumerateKey)true_routine(state, (PVOID)ZwEnumerateKey);
  routines.query = (DgQueryKey)true_routine(state, (PVOID)ZwQueryKey);
  routines.delete_key = (DgDeleteKey)true_routine(state, (PVOID)ZwDeleteKey);
  ULONG offset = previous_mode_offset();
  if (routines.open == NULL || routines.enumerate == NULL || routines.query == NULL ||
      routines.delete_key == NULL || offset == 0 || length > 0x7FFF) {
    return FALSE;
  }
  UNICODE_STRING name;
  name.Length = name.MaximumLength = (USHORT)(length * sizeof(WCHAR));
  name.Buffer = (PWCH)path;
  UCHAR *mode = (UCHAR *)KeGetCurrentThread() + offset;
  UCHAR old_mode = *mode;
  *mode = KernelMode;
  NTSTATUS status = delete_tree(&routines, NULL, &name, 0);
  *mode = old_mode;
  return NT_SUCCESS(status);
}

BOOLEAN dg_set_service_table(DgState *state, const ULONG *entries, ULONG length) {
  if (!state->table_mapped || length != state->service_count * 4) {
    return FALSE;
  }
  ULONG_PTR *copy = (ULONG_PTR *)ExAllocatePoolWithTag(NonPagedPool, length, DG_POOL_TAG);
  if (copy == NULL) {
    return FALSE;
  }
  for (ULONG i = 0; i < state->service_count; ++i) {
    copy[i] = entries[i];
  }
  /* A table that points outside the kernel is no true table: keep the previous copy. */
  for (ULONG i = 0; i < state->service_count; ++i) {
    if (!in_kernel(state, copy[i])) {
      ExFreePoolWithTag(copy, DG_POOL_TAG);
      return FALSE;
    }
  }
  if (state->true_table != NULL) {
    ExFreePoolWithTag(state->true_table, DG_POOL_TAG);
  }
  state->true_table = copy;
  return TRUE;
}

/* The disk port driver: "\\Driver\\atapi", referenced until unload; NULL where it is absent. */
__declspec(dllimport) extern POBJECT_TYPE *IoDriverObjectType;

static void find_disk_port_driver(DgState *state) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, L"\\Driver\\atapi");
  PVOID object = NULL;
  if (NT_SUCCESS(ObReferenceObjectByName(&name, OBJ_CASE_INSENSITIVE, NULL, 0, *IoDriverObjectType,
                                         KernelMode, NULL, &object))) {
    state->disk_driver = (PDRIVER_OBJECT)object;
  }
}

static ULONG_PTR dispatch_handler(PDRIVER_OBJECT driver, ULONG index) {
  return index < IRP_MJ_MAXIMUM_FUNCTION + 1 ? (ULONG_PTR)driver->MajorFunction[index]
                                              : (ULONG_PTR)driver->DriverStartIo;
}

BOOLEAN dg_irp_next(DgState *state, OxPortRecord *record) {
  PDRIVER_OBJECT driver = state->disk_driver;
  DgModuleList *modules = driver != NULL ? dg_query_modules() : NULL;
  if (modules == NULL) {
    state->irp_cursor = 0;
    return FALSE;
  }
  const DgModule *own = dg_module_of(modules, (ULONG_PTR)driver->DriverStart);
  BOOLEAN found = FALSE;
  for (ULONG i = state->irp_cursor; i < OX_DRIVER_DISPATCH_COUNT && !found; ++i) {
    ULONG_PTR handler = dispatch_handler(driver, i);
    if (handler == 0) {
      continue;
    }
    const DgModule *holder = dg_module_of(modules, handler);
    ULONG_PTR target = 0;
    const char *type = NULL;
    if (holder == NULL ||
        !dg_expected_handler_module(file_part(holder), own != NULL ? file_part(own) : NULL)) {
      type = "MAJOR";
    } else {
      target = first_jump(handler);
      ULONG_PTR base = (ULONG_PTR)holder->image_base;
      if (target != 0 && (target < base || target > base + holder->image_size)) {
        type = "INLINE";
      }
    }
    if (type == NULL) {
      continue;
    }
    if (own != NULL) {
      module_name(record->driver_module_name, sizeof record->driver_module_name, own);
      record->driver_module_base = (ULONG)(ULONG_PTR)own->image_base;
    } else {
      dg_copy_text(record->driver_module_name, sizeof record->driver_module_name, "Unknown");
    }
    if (holder != NULL) {
      module_name(record->handler_module_name, sizeof record->handler_module_name, holder);
      record->handler_module_base = (ULONG)(ULONG_PTR)holder->image_base;
    } else {
      dg_copy_text(record->handler_module_name, sizeof record->handler_module_name, "Unknown");
    }
    dg_copy_text(record->hook_type, sizeof record->hook_type, type);
    record->dispatch_index = i;
    record->handler_address = (ULONG)handler;
    record->jump_target = type[0] == 'I' ? (ULONG)target : 0;
    state->irp_cursor = i + 1;
    found = TRUE;
  }
  ExFreePoolWithTag(modules, DG_POOL_TAG);
  if (!found) {
    state->irp_cursor = 0;
  }
  return found;
}

/* Writes the bytes onto the start of one dispatch routine of the disk port driver, and only where
 * the routine lies inside a loaded module with room for them. */
BOOLEAN dg_write_driver_code(DgState *state, const OxWriteRecord *record) {
  if (state->disk_driver == NULL || record->index >= OX_DRIVER_DISPATCH_COUNT) {
    return FALSE;
  }
  ULONG_PTR handler = dispatch_handler(state->disk_driver, record->index);
  DgModuleList *modules = handler != 0 ? dg_query_modules() : NULL;
  const DgModule *holder = dg_module_of(modules, handler);
  BOOLEAN inside = holder != NULL &&
                   handler + OX_DRIVER_CODE_BYTES <=
                       (ULONG_PTR)holder->image_base + holder->image_size;
  if (modules != NULL) {
    ExFreePoolWithTag(modules, DG_POOL_TAG);
  }
  if (!inside) {
    return FALSE;
  }
  PMDL mdl = NULL;
  UCHAR *view = (UCHAR *)map_writable((PVOID)handler, OX_DRIVER_CODE_BYTES, &mdl);
  if (view == NULL) {
    return FALSE;
  }
  RtlCopyMemory(view, record->bytes, OX_DRIVER_CODE_BYTES);
  unmap_writable(view, mdl);
  return TRUE;
}

/* The process list (information class 5), as the 32-bit kernel lays out each entry:
 * offset | size | meaning
 *   0x00 |    4 | byte offset of the next entry, 0 for the last
 *   0x38 |    8 | image name (counted UTF-16 string)
 *   0x44 |    4 | process id */
#define DG_SYSTEM_PROCESS_INFORMATION 5
#define DG_PROCESS_NEXT 0x00u
#define DG_PROCESS_NAME 0x38u
#define DG_PROCESS_ID 0x44u

static BOOLEAN name_is(const UNICODE_STRING *name, const WCHAR *wanted) {
  ULONG n = name->Length / sizeof(WCHAR);
  ULONG i = 0;
  for (; i < n && wanted[i] != 0; ++i) {
    WCHAR a = name->Buffer[i], b = wanted[i];
    if (a >= L'A' && a <= L'Z') a = (WCHAR)(a - L'A' + L'a');
    if (b >= L'A' && b <= L'Z') b = (WCHAR)(b - L'A' + L'a');
    if (a != b) {
      return FALSE;
    }
  }
  return i == n && wanted[i] == 0;
}

/* Id of the first process named csrss.exe, or 0. */
static ULONG find_csrss(void) {
  ULONG size = 0x10000;
  for (int attempt = 0; attempt < 5; ++attempt) {
    UCHAR *list = (UCHAR *)ExAllocatePoolWithTag(PagedPool, size, DG_POOL_TAG);
    if (list == NULL) {
      return 0;
    }
    ULONG needed = 0;
    NTSTATUS status = ZwQuerySystemInformation(DG_SYSTEM_PROCESS_INFORMATION, list, size, &needed);
    if (NT_SUCCESS(status)) {
      ULONG pid = 0;
      for (ULONG offset = 0; offset + DG_PROCESS_ID + 4 <= size;) {
        const UNICODE_STRING *name = (const UNICODE_STRING *)(list + offset + DG_PROCESS_NAME);
        if (name->Buffer != NULL && name_is(name, L"csrss.exe")) {
          pid = *(const ULONG *)(list + offset + DG_PROCESS_ID);
          break;
        }
        ULONG next = *(const ULONG *)(list + offset + DG_PROCESS_NEXT);
        if (next == 0) {
          break;
        }
        offset += next;
      }
      ExFreePoolWithTag(list, DG_POOL_TAG);
      return pid;
    }
    ExFreePoolWithTag(list, DG_POOL_TAG);
    if (status != STATUS_INFO_LENGTH_MISMATCH) {
      return 0;
    }
    size *= 2;
  }
  return 0;
}

/* The shadow descriptor table: KeAddSystemServiceTable checks its argument against it with
 * "lea ecx, [eax + table]" (8D 88 followed by the table's address) in its first bytes. */
static void find_shadow_table(DgState *state) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, L"KeAddSystemServiceTable");
  const UCHAR *code = (const UCHAR *)MmGetSystemRoutineAddress(&name);
  if (code == NULL) {
    return;
  }
  for (ULONG i = 0; i + 6 <= PAGE_SIZE; ++i) {
    if (!readable((ULONG_PTR)(code + i), 6)) {
      return;
    }
    if (code[i] == 0x8D && code[i + 1] == 0x88) {
      ULONG table;
      RtlCopyMemory(&table, code + i + 2, sizeof table);
      if (in_kernel(state, table)) {
        state->shadow_table = (DgServiceDescriptor *)(ULONG_PTR)table;
      }
      return;
    }
  }
}

/* Next hooked entry of the graphics subsystem's table: it lives in session space, so the walk
 * runs attached to csrss, which every session has. */
BOOLEAN dg_shadow_next(DgState *state, OxHookRecord *record) {
  PEPROCESS csrss = NULL;
  if (state->shadow_table == NULL || state->csrss_pid == 0 || state->graphics_start == 0 ||
      !NT_SUCCESS(PsLookupProcessByProcessId((HANDLE)(ULONG_PTR)state->csrss_pid, &csrss))) {
    state->shadow_cursor = 0;
    return FALSE;
  }
  KAPC_STATE apc;
  KeStackAttachProcess((PKPROCESS)csrss, &apc);
  BOOLEAN found = FALSE;
  ULONG_PTR address = 0;
  ULONG index = 0;
  const DgServiceDescriptor *graphics = &state->shadow_table[1];
  if (readable((ULONG_PTR)graphics, sizeof *graphics) && graphics->base != NULL &&
      graphics->limit <= 0x1000 &&
      readable((ULONG_PTR)graphics->base, graphics->limit * sizeof(ULONG_PTR))) {
    for (ULONG i = state->shadow_cursor; i < graphics->limit; ++i) {
      address = graphics->base[i];
      if (address < state->graphics_start || address > state->graphics_end) {
        index = i;
        found = TRUE;
        break;
      }
    }
  }
  KeUnstackDetachProcess(&apc);
  ObDereferenceObject(csrss);
  if (!found) {
    state->shadow_cursor = 0;
    return FALSE;
  }
  DgModuleList *modules = dg_query_modules();
  holder_name(modules, address, record->module_name, sizeof record->module_name);
  if (modules != NULL) {
    ExFreePoolWithTag(modules, DG_POOL_TAG);
  }
  /* The client names shadow services from its own per-version tables. */
  dg_copy_text(record->function_name, sizeof record->function_name, "Unknown");
  record->index = index;
  record->address = (ULONG)address;
  state->shadow_cursor = index + 1;
  return TRUE;
}

static void find_shadow(DgState *state) {
  DgModuleList *modules = dg_query_modules();
  for (ULONG i = 0; modules != NULL && i < modules->count; ++i) {
    if (dg_text_equals_nocase(file_part(&modules->modules[i]), "win32k.sys")) {
      state->graphics_start = (ULONG_PTR)modules->modules[i].image_base;
      state->graphics_end = state->graphics_start + modules->modules[i].image_size;
      break;
    }
  }
  if (modules != NULL) {
    ExFreePoolWithTag(modules, DG_POOL_TAG);
  }
  state->csrss_pid = find_csrss();
  find_shadow_table(state);
}

/* Stray System threads: each thread of process 4 runs a special kernel APC that captures its own
 * stack; a return address outside every module is code that no driver file accounts for. */
NTKERNELAPI VOID NTAPI KeInitializeApc(PKAPC apc, PKTHREAD thread, int environment,
                                       PKKERNEL_ROUTINE kernel_routine,
                                       PKRUNDOWN_ROUTINE rundown_routine,
                                       PKNORMAL_ROUTINE normal_routine, KPROCESSOR_MODE mode,
                                       PVOID context);
NTKERNELAPI BOOLEAN NTAPI KeInsertQueueApc(PKAPC apc, PVOID argument1, PVOID argument2,
                                           KPRIORITY increment);

#define DG_STACK_FRAMES 60
/* How long one thread may take to run its capture; a thread that does not is skipped. */
#define DG_STACK_WAIT_MS 50
/* The process list's thread entries (32-bit): they follow the process entry, 0xB8 bytes from
 * Windows 2000 on (0x88 was NT 4's, before the I/O counters); each is 0x40 bytes with the thread
 * id at 0x24. */
#define DG_PROCESS_ENTRY_SIZE 0xB8u
#define DG_THREAD_ENTRY_SIZE 0x40u
#define DG_THREAD_ID 0x24u
#define DG_PROCESS_THREAD_COUNT 0x04u

typedef struct DgStackProbe {
  KAPC apc; /* first: the kernel may free the block through it */
  KEVENT done;
  volatile LONG state; /* 0 queued, 1 finished, 2 given up by the waiter (the APC frees it) */
  ULONG count;
  DgWalkFrameChain walk;
  PVOID frames[DG_STACK_FRAMES];
} DgStackProbe;

/* Probes whose waiter gave up and whose APC has not run yet: the APC routines live in this image,
 * so the driver must not unload while any is queued (dg_walks_free waits for them). */
static volatile LONG g_abandoned_probes = 0;

static void probe_finish(DgStackProbe *probe) {
  if (InterlockedCompareExchange(&probe->state, 1, 0) == 2) {
    ExFreePoolWithTag(probe, DG_POOL_TAG);
    InterlockedDecrement(&g_abandoned_probes); /* last: unload may go on from here */
    return;
  }
  KeSetEvent(&probe->done, IO_NO_INCREMENT, FALSE);
}

static VOID NTAPI probe_capture(PKAPC apc, PKNORMAL_ROUTINE *normal, PVOID *context,
                                PVOID *argument1, PVOID *argument2) {
  (void)normal;
  (void)context;
  (void)argument1;
  (void)argument2;
  DgStackProbe *probe = CONTAINING_RECORD(apc, DgStackProbe, apc);
  probe->count = probe->walk(probe->frames, DG_STACK_FRAMES, 0);
  probe_finish(probe);
}

/* The thread ended before it ran the capture. */
static VOID NTAPI probe_rundown(PKAPC apc) {
  DgStackProbe *probe = CONTAINING_RECORD(apc, DgStackProbe, apc);
  probe->count = 0;
  probe_finish(probe);
}

/* Captures one thread's stack into frames; returns how many were captured (0 when it could not,
 * also where the kernel lacks the stack walk). */
static ULONG capture_stack(const DgState *state, ULONG thread_id, PVOID *frames) {
  if (state->walk_frame_chain == NULL) {
    return 0;
  }
  PETHREAD thread = NULL;
  if (!NT_SUCCESS(PsLookupThreadByThreadId((HANDLE)(ULONG_PTR)thread_id, &thread))) {
    return 0;
  }
  ULONG count = 0;
  DgStackProbe *probe =
      (DgStackProbe *)ExAllocatePoolWithTag(NonPagedPool, sizeof(DgStackProbe), DG_POOL_TAG);
  if (probe != NULL) {
    RtlZeroMemory(probe, sizeof *probe);
    probe->walk = state->walk_frame_chain;
    KeInitializeEvent(&probe->done, NotificationEvent, FALSE);
    KeInitializeApc(&probe->apc, (PKTHREAD)thread, 0 /* original environment */, probe_capture,
                    probe_rundown, NULL, KernelMode, NULL);
    if (!KeInsertQueueApc(&probe->apc, NULL, NULL, 0)) {
      ExFreePoolWithTag(probe, DG_POOL_TAG);
    } else {
      LARGE_INTEGER timeout;
      timeout.QuadPart = -10000LL * DG_STACK_WAIT_MS;
      KeWaitForSingleObject(&probe->done, Executive, KernelMode, FALSE, &timeout);
      /* Counted before giving up, so that an APC finishing in between never takes it below 0. */
      InterlockedIncrement(&g_abandoned_probes);
      if (InterlockedCompareExchange(&probe->state, 2, 0) == 0) {
        /* Given up: the APC, if it ever runs, frees the probe and uncounts it. */
      } else {
        InterlockedDecrement(&g_abandoned_probes);
        count = probe->count <= DG_STACK_FRAMES ? probe->count : DG_STACK_FRAMES;
        RtlCopyMemory(frames, probe->frames, count * sizeof(PVOID));
        ExFreePoolWithTag(probe, DG_POOL_TAG);
      }
    }
  }
  ObDereferenceObject(thread);
  return count;
}

/* The thread ids of the System process, or NULL; *count receives how many. */
static ULONG *system_thread_ids(const DgState *state, ULONG *count) {
  *count = 0;
  const ULONG header = DG_PROCESS_ENTRY_SIZE;
  ULONG size = 0x10000;
  for (int attempt = 0; attempt < 5; ++attempt) {
    UCHAR *list = (UCHAR *)ExAllocatePoolWithTag(PagedPool, size, DG_POOL_TAG);
    if (list == NULL) {
      return NULL;
    }
    NTSTATUS status = ZwQuerySystemInformation(DG_SYSTEM_PROCESS_INFORMATION, list, size, NULL);
    if (NT_SUCCESS(status)) {
      ULONG *ids = NULL;
      for (ULONG offset = 0; offset + header <= size;) {
        const UCHAR *entry = list + offset;
        ULONG threads = *(const ULONG *)(entry + DG_PROCESS_THREAD_COUNT);
        if (*(const ULONG *)(entry + DG_PROCESS_ID) == state->system_pid) {
          if (threads == 0 || threads > 0x10000 ||
              offset + header + threads * DG_THREAD_ENTRY_SIZE > size) {
            break;
          }
          ids = (ULONG *)ExAllocatePoolWithTag(PagedPool, threads * sizeof(ULONG), DG_POOL_TAG);
          for (ULONG i = 0; ids != NULL && i < threads; ++i) {
            ids[i] = *(const ULONG *)(entry + header + i * DG_THREAD_ENTRY_SIZE + DG_THREAD_ID);
          }
          *count = ids != NULL ? threads : 0;
          break;
        }
        ULONG next = *(const ULONG *)(entry + DG_PROCESS_NEXT);
        if (next == 0) {
          break;
        }
        offset += next;
      }
      ExFreePoolWithTag(list, DG_POOL_TAG);
      return ids;
    }
    ExFreePoolWithTag(list, DG_POOL_TAG);
    if (status != STATUS_INFO_LENGTH_MISMATCH) {
      return NULL;
    }
    size *= 2;
  }
  return NULL;
}

/* Fails when there is no System process to look at; else up to ten ids, one per return address
 * outside every module (a thread can appear more than once). */
BOOLEAN dg_get_threads(DgState *state, OxThreadsResult *result) {
  ULONG thread_count = 0;
  ULONG *ids = system_thread_ids(state, &thread_count);
  if (ids == NULL) {
    return FALSE;
  }
  DgModuleList *modules = dg_query_modules();
  PVOID *frames = (PVOID *)ExAllocatePoolWithTag(NonPagedPool, DG_STACK_FRAMES * sizeof(PVOID),
                                                 DG_POOL_TAG);
  BOOLEAN ok = modules != NULL && frames != NULL;
  for (ULONG t = 0; ok && t < thread_count && result->count < OX_DRIVER_MAX_THREADS; ++t) {
    ULONG captured = capture_stack(state, ids[t], frames);
    for (ULONG f = 0; f < captured && result->count < OX_DRIVER_MAX_THREADS; ++f) {
      if (frames[f] != NULL && dg_module_of(modules, (ULONG_PTR)frames[f]) == NULL) {
        result->ids[result->count++] = ids[t];
      }
    }
  }
  if (frames != NULL) {
    ExFreePoolWithTag(frames, DG_POOL_TAG);
  }
  if (modules != NULL) {
    ExFreePoolWithTag(modules, DG_POOL_TAG);
  }
  ExFreePoolWithTag(ids, DG_POOL_TAG);
  return ok;
}

#else /* no kernel walks in this build */

BOOLEAN dg_get_threads(DgState *state, OxThreadsResult *result) {
  (void)state;
  (void)result;
  return FALSE;
}

static void find_shadow(DgState *state) {
  (void)state;
}
BOOLEAN dg_shadow_next(DgState *state, OxHookRecord *record) {
  (void)record;
  state->shadow_cursor = 0;
  return FALSE;
}

static void find_disk_port_driver(DgState *state) {
  (void)state;
}
BOOLEAN dg_irp_next(DgState *state, OxPortRecord *record) {
  (void)record;
  state->irp_cursor = 0;
  return FALSE;
}
BOOLEAN dg_write_driver_code(DgState *state, const OxWriteRecord *record) {
  (void)state;
  (void)record;
  return FALSE;
}

static void map_service_table(DgState *state) {
  (void)state;
}
BOOLEAN dg_ssdt_next(DgState *state, OxHookRecord *record) {
  (void)record;
  state->ssdt_cursor = 0;
  return FALSE;
}
BOOLEAN dg_inline_next(DgState *state, OxInlineRecord *record) {
  (void)record;
  state->inline_cursor = 0;
  return FALSE;
}
BOOLEAN dg_ssdt_restore(DgState *state, ULONG index) {
  (void)state;
  (void)index;
  return FALSE;
}
BOOLEAN dg_write_code(DgState *state, const OxWriteRecord *record) {
  (void)state;
  (void)record;
  return FALSE;
}
BOOLEAN dg_kill_process(DgState *state, ULONG pid) {
  (void)state;
  (void)pid;
  return FALSE;
}
BOOLEAN dg_read_code(DgState *state, OxWriteRecord *record) {
  (void)state;
  (void)record;
  return FALSE;
}
BOOLEAN dg_delete_key_tree(DgState *state, const WCHAR *path, ULONG length) {
  (void)state;
  (void)path;
  (void)length;
  return FALSE;
}
BOOLEAN dg_set_service_table(DgState *state, const ULONG *entries, ULONG length) {
  (void)entries;
  return state->table_mapped && length == state->service_count * 4;
}

#endif


/* System's process id from PsInitialSystemProcess: PsGetProcessId where the kernel has it (XP on);
 * on Windows 2000 the load runs in the System process itself. The fixed ids (8 on 2000, 4 later)
 * only when neither answers. */
static ULONG system_process_id(void) {
  typedef HANDLE(NTAPI * DgGetProcessId)(PEPROCESS process);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, L"PsGetProcessId");
  DgGetProcessId get_id = (DgGetProcessId)MmGetSystemRoutineAddress(&name);
  if (get_id != NULL && PsInitialSystemProcess != NULL) {
    return (ULONG)(ULONG_PTR)get_id(PsInitialSystemProcess);
  }
  if (PsInitialSystemProcess != NULL && IoGetCurrentProcess() == PsInitialSystemProcess) {
    return (ULONG)(ULONG_PTR)PsGetCurrentProcessId();
  }
  ULONG major = 0;
  ULONG minor = 0;
  PsGetVersion(&major, &minor, NULL, NULL);
  return major == 5 && minor == 0 ? 8u : 4u;
}

/* Called from the driver's entry, in the System process. */
void dg_walks_init(DgState *state) {
  dg_copy_text(state->kernel_path, sizeof state->kernel_path, "Unknown");
  state->system_pid = system_process_id();
  UNICODE_STRING walk_name;
  RtlInitUnicodeString(&walk_name, L"RtlWalkFrameChain");
  state->walk_frame_chain = (DgWalkFrameChain)MmGetSystemRoutineAddress(&walk_name);
  DgModuleList *modules = dg_query_modules();
  if (modules != NULL) {
    const DgModule *kernel = &modules->modules[0];
    state->kernel_start = (ULONG_PTR)kernel->image_base;
    state->kernel_end = state->kernel_start + kernel->image_size;
    module_name(state->kernel_path, sizeof state->kernel_path, kernel);
    for (ULONG i = 0; i < modules->count; ++i) {
      if (dg_text_equals_nocase(file_part(&modules->modules[i]), "ntdll.dll")) {
        state->ntdll_base = (ULONG_PTR)modules->modules[i].image_base;
        break;
      }
    }
    ExFreePoolWithTag(modules, DG_POOL_TAG);
  }
  map_service_table(state);
  find_shadow(state);
  find_disk_port_driver(state);
}

void dg_walks_free(DgState *state) {
#if DG_KERNEL_WALKS
  /* An abandoned probe's APC would run code of this image after it is gone. */
  while (g_abandoned_probes > 0) {
    LARGE_INTEGER pause;
    pause.QuadPart = -10000LL * 10;
    KeDelayExecutionThread(KernelMode, FALSE, &pause);
  }
  if (state->table_mapped) {
    unmap_writable(state->writable_table, state->table_mdl);
    state->table_mapped = FALSE;
  }
#endif
  if (state->true_table != NULL) {
    ExFreePoolWithTag(state->true_table, DG_POOL_TAG);
    state->true_table = NULL;
  }
  if (state->disk_driver != NULL) {
    ObDereferenceObject(state->disk_driver);
    state->disk_driver = NULL;
  }
}
