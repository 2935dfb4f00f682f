/* Deepglass: the device's security descriptor, and who may become its client. */
#include "deepglass.h"

/* A SID of the NT authority (S-1-5-...) with up to two sub-authorities. Built here rather than
 * taken from SeExports, which not every kernel fills (Wine's is a stub). */
typedef struct DgSid {
  UCHAR revision;
  UCHAR sub_authority_count;
  UCHAR authority[6];
  ULONG sub_authority[2];
} DgSid;

static void nt_sid(DgSid *sid, UCHAR count, ULONG first, ULONG second) {
  RtlZeroMemory(sid, sizeof *sid);
  sid->revision = SID_REVISION;
  sid->sub_authority_count = count;
  sid->authority[5] = 5; /* SECURITY_NT_AUTHORITY */
  sid->sub_authority[0] = first;
  sid->sub_authority[1] = second;
}

/* A DACL of two entries: full access for SYSTEM and for the Administrators group, nothing for
 * anyone else. Applied through a kernel handle to the device object right after its creation,
 * before the symbolic link exists, so no other opener can come first. Wine (8.0) accepts the
 * descriptor but keeps none on the device, so there any process of the prefix can open it and only
 * the client registration guards the requests. */
NTSTATUS dg_secure_device(PDEVICE_OBJECT device) {
  DgSid system, admins;
  nt_sid(&system, 1, SECURITY_LOCAL_SYSTEM_RID, 0);                          /* S-1-5-18 */
  nt_sid(&admins, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS); /* S-1-5-32-544 */
  PSID system_sid = (PSID)&system;
  PSID admins_sid = (PSID)&admins;
  ULONG acl_size = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(ULONG)) +
                   RtlLengthSid(system_sid) + RtlLengthSid(admins_sid);
  ULONG total = sizeof(SECURITY_DESCRIPTOR) + acl_size;
  UCHAR *memory = (UCHAR *)ExAllocatePoolWithTag(PagedPool, total, DG_POOL_TAG);
  if (memory == NULL) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  RtlZeroMemory(memory, total);
  PSECURITY_DESCRIPTOR descriptor = (PSECURITY_DESCRIPTOR)memory;
  PACL acl = (PACL)(memory + sizeof(SECURITY_DESCRIPTOR));

  NTSTATUS status = RtlCreateAcl(acl, acl_size, ACL_REVISION);
  if (NT_SUCCESS(status)) {
    status = RtlAddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, system_sid);
  }
  if (NT_SUCCESS(status)) {
    status = RtlAddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, admins_sid);
  }
  if (NT_SUCCESS(status)) {
    status = RtlCreateSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION);
  }
  if (NT_SUCCESS(status)) {
    status = RtlSetDaclSecurityDescriptor(descriptor, TRUE, acl, FALSE);
  }
  HANDLE handle = NULL;
  if (NT_SUCCESS(status)) {
    status = ObOpenObjectByPointer(device, OBJ_KERNEL_HANDLE, NULL, WRITE_DAC, NULL, KernelMode,
                                   &handle);
  }
  if (NT_SUCCESS(status)) {
    status = ZwSetSecurityObject(handle, DACL_SECURITY_INFORMATION, descriptor);
    ZwClose(handle);
  }
  ExFreePoolWithTag(memory, DG_POOL_TAG);
  return status;
}
