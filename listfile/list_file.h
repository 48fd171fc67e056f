// listfile/: the list file's reader, writer and text rules, shared by the two
// players and the editor; may include platform/win32.h only.
//
// The list file (*.snl): full paths in the 8-bit code page, each followed by
// one NUL byte, back to back, with no header. One reader and one writer serve
// the two players and the editor.
#pragma once

#include "platform/win32.h"

#define LIST_MAX_ENTRIES 512
#define LIST_PATH_SIZE 512   // a path field: 511 bytes and the NUL
#define LIST_TITLE_SIZE 256  // a title field: 255 bytes and the NUL

// Called for every complete entry, in file order, with its path
// (NUL-terminated, pathLength bytes before the NUL, at most 511) and the
// offset of its title in it (the title rule). Return 0 to go on, nonzero to
// stop reading. An entry of 512 or more bytes before its NUL is skipped whole;
// bytes after the last NUL form no entry, and neither do empty entries with no
// entry of bytes after them (the NUL padding of a save written in place).
typedef int (*ListEntrySink)(void* context, const char* path, int pathLength, int titleStart);

// Reads an open list file from its start: its size taken once, then one
// byte per read request, at most LIST_MAX_ENTRIES * LIST_PATH_SIZE bytes (the
// longest list the format holds). A read that fails or returns no byte ends
// the reading there, and so does the LIST_MAX_ENTRIES-th entry. Returns the
// number of entries passed to the sink.
int ReadListFile(HANDLE file, ListEntrySink sink, void* context);

// The title rule: the offset just after the last 0x5C byte before the
// terminator, or 0 when there is none. Bytes are compared singly, so the
// second byte of a double-byte character counts too.
int ListTitleStart(const char* path, int pathLength);

// 1 for a code page 932 lead byte (0x81-0x9F, 0xE0-0xFC), which with the
// byte after it forms one double-byte character; the programs' one test.
int IsCp932LeadByte(unsigned char byte);

// Copies `text` into `destination` of `capacity` bytes, cut where needed at a
// code page 932 character boundary, always NUL-terminated.
void CopyTextCut(char* destination, int capacity, const char* text);

// Makes `text` end inside its `capacity` bytes: when none of them is a NUL
// (a dialog may fill the whole buffer of a longer name), it is cut at the
// last whole code page 932 character that leaves room for the NUL.
void EndTextInBuffer(char* text, int capacity);

// The writer's results.
#define LIST_WRITE_OK 0
#define LIST_WRITE_CANNOT_CREATE 1  // nothing written, the old file untouched
#define LIST_WRITE_FAILED 2         // a write or the close failed; the old file untouched
#define LIST_WRITE_BACKUP_KEPT 3    // written in place, failed, and the old bytes are
                                    // only in the backup that ListBackupName() names
#define LIST_WRITE_NEW_KEPT 4       // the replacement took the old file from its name
                                    // and the new list could not take it: the new list
                                    // is only in the file that ListBackupName() names

// Writes rows[0..] up to the first empty row, at most LIST_MAX_ENTRIES, each
// row's bytes and its NUL. The new bytes go beside the old file and replace it
// only when all are written, so a failed save never loses the list on disk;
// where the file must be written in place, its old bytes are kept in a backup
// until the new ones are synced.
int WriteListFile(const char* path, const char (*rows)[LIST_PATH_SIZE]);

// The file the last WriteListFile kept (LIST_WRITE_BACKUP_KEPT: the old list;
// LIST_WRITE_NEW_KEPT: the new one), else "".
const char* ListBackupName();
