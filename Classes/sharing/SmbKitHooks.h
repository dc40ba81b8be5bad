#pragma once

#include <cstddef>

#include "smb/SmbKit.h"

// The answers the SMB server kit gets from the application. They run on the
// kit's threads. Texts are UTF-8; one that does not fit its buffer, or that
// is not a safe share name, folder or workgroup, is left out and logged.

void udDefServerReady(); // posts "cifsServerStarted" on the main thread
void udDefServerClosed(); // posts "cifsServerClosed"
void udDefDaemonStarted(); // posts "netBiosDaemonStarted" on the main thread
void udDefDaemonClosed(); // posts "netBiosDaemonClosed"
// The "WORKGROUP" setting, or "WORKGROUP" when it is absent or unusable.
int udDefGetWorkgroup(char* name, std::size_t size, int* isWorkgroup);
// The "SHARE_FOLDERS" setting (folder path → {"FOLDER_NAME": share name}),
// one entry per call; 0 when none is left, and the next call starts again.
int udDefGetNextShare(char* name, std::size_t nameSize, char* path, std::size_t pathSize, int* printQueue,
    char* comment, std::size_t commentSize);
int udDefGetNextMount(char* name, std::size_t nameSize, char* path, std::size_t pathSize);
// "Guest" (any case) has the empty password; every other name is unknown.
int udDefGetPassword(const char* user, char* password, std::size_t size, int* isHashed, unsigned* userNumber);
unsigned udDefMapErrno(int error);

// The hooks above as the kit's table.
platform::SmbKitHooks smbKitHooks();
