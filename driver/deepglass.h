/* Deepglass: the scanner's kernel driver. State and the functions its files share. */
#ifndef DEEPGLASS_H
#define DEEPGLASS_H

#include <ntifs.h>
#include <ntddk.h>

#include "code_rules.h"
#include "driver_protocol.h"

#define DG_VERSION "0.7"
#define DG_POOL_TAG 0x67447844u /* "DxDg" */

/* The kernel walks that read or patch 32-bit kernel structures exist only in the shipped 32-bit
 * driver; the x86-64 test build answers those requests with a failure. */
#if defined(__i386__)
#define DG_KERNEL_WALKS 1
#else
#define DG_KERNEL_WALKS 0
#endif

/* One entry of the system module list (information class 11). */
typedef struct DgModule {
  HANDLE section;
  PVOID mapped_base;
  PVOID image_base;
  ULONG image_size;
  ULONG flags;
  USHORT load_order_index;
  USHORT init_order_index;
  USHORT load_count;
  USHORT file_name_offset;
  UCHAR full_path[256];
} DgModule;

typedef struct DgModuleList {
  ULONG count;
  DgModule modules[1];
} DgModuleList;

typedef ULONG(NTAPI *DgWalkFrameChain)(PVOID *frames, ULONG count, ULONG flags);

typedef struct DgState {
  /* Registered client: its process and the handle it registered through; 0 when none. */
  volatile LONG registered;
  ULONG client_pid;
  PFILE_OBJECT client_file;

  ULONG_PTR kernel_start;
  ULONG_PTR kernel_end;
  char kernel_path[OX_DRIVER_TEXT_SIZE];
  ULONG_PTR ntdll_base;

  /* The live service table and a writable second mapping of it. */
  BOOLEAN table_mapped;
  ULONG service_count;
  ULONG_PTR *live_table;
  ULONG_PTR *writable_table;
  PMDL table_mdl;
  ULONG_PTR *true_table; /* service_count entries, or NULL until the client sends it */
  PDRIVER_OBJECT disk_driver; /* referenced, or NULL */

  /* The graphics subsystem's service table (second entry of the shadow descriptor table). */
  ULONG_PTR graphics_start;
  ULONG_PTR graphics_end;
  ULONG csrss_pid; /* 0 when there is none */
  ULONG system_pid; /* the System process: 4 from XP on, 8 on Windows 2000 */
  /* RtlWalkFrameChain, looked up at load: undocumented, so not imported; NULL when missing. */
  DgWalkFrameChain walk_frame_chain;
  struct DgServiceDescriptor *shadow_table; /* NULL when not found */

  ULONG ssdt_cursor;
  ULONG shadow_cursor;
  ULONG inline_cursor;
  ULONG irp_cursor;
} DgState;

extern DgState *g_state;

/* Module list: a pool copy (free with ExFreePoolWithTag) or NULL. */
DgModuleList *dg_query_modules(void);
const DgModule *dg_module_of(const DgModuleList *list, ULONG_PTR address);

/* Load-time walks: kernel range and path, ntdll, the service table mapping, the shadow table and
 * csrss, the disk port driver. dg_walks_free undoes what they hold. */
void dg_walks_init(DgState *state);
void dg_walks_free(DgState *state);

/* Request handlers over records that the caller zeroed: TRUE when the request succeeds. The "next"
 * ones fill the record with one hook and move their cursor past it; at the end, or when their walk
 * is not available, they fail and put the cursor back to 0. */
BOOLEAN dg_ssdt_next(DgState *state, OxHookRecord *record);
BOOLEAN dg_inline_next(DgState *state, OxInlineRecord *record);
BOOLEAN dg_shadow_next(DgState *state, OxHookRecord *record);
BOOLEAN dg_irp_next(DgState *state, OxPortRecord *record);
BOOLEAN dg_ssdt_restore(DgState *state, ULONG index);
BOOLEAN dg_write_code(DgState *state, const OxWriteRecord *record);
BOOLEAN dg_write_driver_code(DgState *state, const OxWriteRecord *record);
BOOLEAN dg_kill_process(DgState *state, ULONG pid);
BOOLEAN dg_set_service_table(DgState *state, const ULONG *entries, ULONG length);
BOOLEAN dg_get_threads(DgState *state, OxThreadsResult *result);
BOOLEAN dg_read_code(DgState *state, OxWriteRecord *record);
BOOLEAN dg_delete_key_tree(DgState *state, const WCHAR *path, ULONG length);

/* Security: only SYSTEM and Administrators may open the device. */
NTSTATUS dg_secure_device(PDEVICE_OBJECT device);

NTSTATUS NTAPI dg_device_control(PDEVICE_OBJECT device, PIRP irp);

#endif
