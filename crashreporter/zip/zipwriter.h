#pragma once

// Writes ZIP archives (PKWARE APPNOTE format, no Zip64) to a named file, an open file handle or
// memory, from named files, open handles, memory blocks or as folder entries. Entries are stored
// or deflated with the writer's own compressor; an optional password applies the traditional
// PKWARE encryption. Every operation returns a result code and keeps it as the process-wide last
// result (meaningful on one thread only).
//
// A file handle here is a POSIX file descriptor; ZIP_INVALID_FILE (-1) is the invalid handle.

#include <cstddef>
#include <cstdint>

using ZipResult = uint32_t;

enum : ZipResult {
    ZIP_OK = 0x00000000,
    ZIP_ERR_DUPHANDLE = 0x00000100,
    ZIP_ERR_NOFILE = 0x00000200,
    ZIP_ERR_NOALLOC = 0x00000300,
    ZIP_ERR_WRITE = 0x00000400,
    ZIP_ERR_NOTFOUND = 0x00000500,
    ZIP_ERR_MORE = 0x00000600,
    ZIP_ERR_CORRUPT = 0x00000700,
    ZIP_ERR_READ = 0x00000800,
    ZIP_ERR_ARGS = 0x00010000,
    ZIP_ERR_NOTMEMORY = 0x00020000,
    ZIP_ERR_MEMSIZE = 0x00030000,
    ZIP_ERR_FAILED = 0x00040000,
    ZIP_ERR_ENDED = 0x00050000,
    ZIP_ERR_MISSIZE = 0x00060000,
    ZIP_ERR_PARTIALUNZ = 0x00070000,
    ZIP_ERR_MIXMODE = 0x00080000,
    ZIP_ERR_NOTINITED = 0x01000000,
    ZIP_ERR_SEEK = 0x02000000,
    ZIP_ERR_NOCHANGE = 0x04000000,
    ZIP_ERR_FLATE = 0x05000000,
    // Given to zipWriterResultText: stands for the last result.
    ZIP_RESULT_LAST = 0x00000001,
};

// Source kinds of zipWriterAdd.
enum ZipSourceKind : int { ZIP_SOURCE_HANDLE = 1, ZIP_SOURCE_FILENAME = 2, ZIP_SOURCE_MEMORY = 3, ZIP_SOURCE_FOLDER = 4 };

// Output kinds (recorded on the writer; the open operation chooses it).
enum ZipOutputKind : int { ZIP_OUTPUT_HANDLE = 1, ZIP_OUTPUT_FILENAME = 2, ZIP_OUTPUT_MEMORY = 3 };

using ZipFile = int;
constexpr ZipFile ZIP_INVALID_FILE = -1;

class ZipWriter;

// The handle: kind 2 marks an archive opened for writing; any other kind is refused.
struct ZipHandle
{
    int kind;
    ZipWriter *writer;
};
using HZIPW = ZipHandle *;

HZIPW zipWriterOpenFile(const wchar_t *fileName, const char *password);
HZIPW zipWriterOpenHandle(ZipFile file, const char *password);
// With a null buffer the writer obtains a zero-filled block of the given length and releases it at close.
HZIPW zipWriterOpenMemory(void *buffer, uint32_t length, const char *password);

ZipResult zipWriterAddFile(HZIPW zip, const wchar_t *name, const wchar_t *sourceFileName);
ZipResult zipWriterAddHandle(HZIPW zip, const wchar_t *name, ZipFile source);
// length 0: unknown length.
ZipResult zipWriterAddHandle(HZIPW zip, const wchar_t *name, ZipFile source, uint32_t length);
ZipResult zipWriterAddMemory(HZIPW zip, const wchar_t *name, const void *block, uint32_t length);
ZipResult zipWriterAddFolder(HZIPW zip, const wchar_t *name);
// source: a ZipFile* for kind 1, a wide file name for kind 2, the block for kind 3, ignored for kind 4.
ZipResult zipWriterAdd(HZIPW zip, const wchar_t *name, const void *source, uint32_t length, int sourceKind);

// Ends the additions and gives the memory archive and its length.
ZipResult zipWriterGetMemory(HZIPW zip, void **buffer, uint32_t *length);
// Ends the archive and frees the handle.
ZipResult zipWriterClose(HZIPW zip);

// Copies the text of a result code (ZIP_RESULT_LAST: of the last result) into buffer, cut to
// size - 1 characters and terminated; returns the full length of the text.
unsigned zipWriterResultText(ZipResult code, char *buffer, unsigned size);
