// The plain interface: handles, the process-wide last result and the result texts, over the
// writer of zipwriter_p.h.

#include "zipwriter_p.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Set by every exported call through setLast and read by zipWriterResultText for ZIP_RESULT_LAST;
// all handles share it.
ZipResult g_lastResult = ZIP_OK;

// Every handle this file creates carries this kind, and writerOf checks for it.
constexpr int kHandleKind = 2;

struct ResultText
{
    ZipResult code;
    const char *text;
};

// zipWriterResultText searches this table linearly; a code that is not listed gets a generic text.
constexpr ResultText kResultTexts[] = {
    {ZIP_OK, "Success"},
    {ZIP_ERR_DUPHANDLE, "Culdn't duplicate handle"},
    {ZIP_ERR_NOFILE, "Couldn't create/open file"},
    {ZIP_ERR_NOALLOC, "Failed to allocate memory"},
    {ZIP_ERR_WRITE, "Error writing to file"},
    {ZIP_ERR_NOTFOUND, "File not found in the zipfile"},
    {ZIP_ERR_MORE, "Still more data to unzip"},
    {ZIP_ERR_CORRUPT, "Zipfile is corrupt or not a zipfile"},
    {ZIP_ERR_READ, "Error reading file"},
    {ZIP_ERR_ARGS, "Caller: faulty arguments"},
    {ZIP_ERR_NOTMEMORY, "Caller: can only get memory of a memory zipfile"},
    {ZIP_ERR_MEMSIZE, "Caller: not enough space allocated for memory zipfile"},
    {ZIP_ERR_FAILED, "Caller: there was a previous error"},
    {ZIP_ERR_ENDED, "Caller: additions to the zip have already been ended"},
    {ZIP_ERR_MISSIZE, "Zip-bug: the anticipated size turned out wrong"},
    {ZIP_ERR_PARTIALUNZ, "Caller: the file had already been partially unzipped"},
    {ZIP_ERR_MIXMODE, "Caller: mixing creation and opening of zip"},
    {ZIP_ERR_NOTINITED, "Zip-bug: internal initialisation not completed"},
    {ZIP_ERR_SEEK, "Zip-bug: trying to seek the unseekable"},
    {ZIP_ERR_NOCHANGE, "Zip-bug: tried to change mind, but not allowed"},
    {ZIP_ERR_FLATE, "Zip-bug: an internal error during flation"},
};

// Returns its argument, so a caller can record and return a result in one statement.
ZipResult setLast(ZipResult r)
{
    g_lastResult = r;
    return r;
}

// A null handle or writer gives ZIP_ERR_ARGS, and a handle of another kind gives ZIP_ERR_MIXMODE.
// The code goes to *r and null is returned.
ZipWriter *writerOf(HZIPW zip, ZipResult *r)
{
    if (!zip || !zip->writer) {
        *r = ZIP_ERR_ARGS;
        return nullptr;
    }
    if (zip->kind != kHandleKind) {
        *r = ZIP_ERR_MIXMODE;
        return nullptr;
    }
    return zip->writer;
}

template <typename Open>
HZIPW openWith(const char *password, Open open)
{
    // The unique_ptr owns the writer until the open succeeds, so a failed open frees it. Only a
    // successful open releases it into a new handle.
    auto writer = std::make_unique<ZipWriter>(password);
    const ZipResult r = open(*writer);
    setLast(r);
    if (r != ZIP_OK)
        return nullptr;
    return new ZipHandle{kHandleKind, writer.release()};
}

} // namespace

HZIPW zipWriterOpenFile(const wchar_t *fileName, const char *password)
{
    return openWith(password, [fileName](ZipWriter &w) { return w.openFile(fileName); });
}

HZIPW zipWriterOpenHandle(ZipFile file, const char *password)
{
    return openWith(password, [file](ZipWriter &w) { return w.openHandle(file); });
}

HZIPW zipWriterOpenMemory(void *buffer, uint32_t length, const char *password)
{
    return openWith(password, [buffer, length](ZipWriter &w) { return w.openMemory(buffer, length); });
}

ZipResult zipWriterAdd(HZIPW zip, const wchar_t *name, const void *source, uint32_t length, int sourceKind)
{
    ZipResult r = ZIP_OK;
    ZipWriter *w = writerOf(zip, &r);
    if (!w)
        return setLast(r);
    return setLast(w->add(name, source, length, sourceKind));
}

ZipResult zipWriterAddFile(HZIPW zip, const wchar_t *name, const wchar_t *sourceFileName)
{
    return zipWriterAdd(zip, name, sourceFileName, 0, ZIP_SOURCE_FILENAME);
}

ZipResult zipWriterAddHandle(HZIPW zip, const wchar_t *name, ZipFile source)
{
    // Kind 1 expects a ZipFile*, so this passes the address of this call's copy of the descriptor,
    // which lives for the whole add.
    return zipWriterAdd(zip, name, &source, 0, ZIP_SOURCE_HANDLE);
}

ZipResult zipWriterAddHandle(HZIPW zip, const wchar_t *name, ZipFile source, uint32_t length)
{
    return zipWriterAdd(zip, name, &source, length, ZIP_SOURCE_HANDLE);
}

ZipResult zipWriterAddMemory(HZIPW zip, const wchar_t *name, const void *block, uint32_t length)
{
    return zipWriterAdd(zip, name, block, length, ZIP_SOURCE_MEMORY);
}

ZipResult zipWriterAddFolder(HZIPW zip, const wchar_t *name)
{
    return zipWriterAdd(zip, name, nullptr, 0, ZIP_SOURCE_FOLDER);
}

ZipResult zipWriterGetMemory(HZIPW zip, void **buffer, uint32_t *length)
{
    ZipResult r = ZIP_OK;
    ZipWriter *w = writerOf(zip, &r);
    if (!w) {
        // Only a null handle clears the outputs; a handle refused for another reason leaves them
        // untouched.
        if (!zip) {
            if (buffer)
                *buffer = nullptr;
            if (length)
                *length = 0;
        }
        return setLast(r);
    }
    return setLast(w->getMemory(buffer, length));
}

ZipResult zipWriterClose(HZIPW zip)
{
    ZipResult r = ZIP_OK;
    ZipWriter *w = writerOf(zip, &r);
    if (!w)
        return setLast(r);
    // The writer and handle are freed whatever end returns, after releaseOutput closes or unmaps
    // what the writer obtained; end's result is the return value.
    r = w->end();
    w->releaseOutput();
    delete w;
    delete zip;
    return setLast(r);
}

unsigned zipWriterResultText(ZipResult code, char *buffer, unsigned size)
{
    // ZIP_RESULT_LAST matches no listed result code, so it can stand for the last result.
    if (code == ZIP_RESULT_LAST)
        code = g_lastResult;
    const char *text = "unknown zip result code";
    for (const ResultText &t : kResultTexts) {
        if (t.code == code) {
            text = t.text;
            break;
        }
    }
    // The full length is returned even when the copy is cut: "Success" into a 4-byte buffer gives
    // "Suc" plus the terminator and returns 7. A null buffer or size 0 only measures the text.
    const size_t length = std::strlen(text);
    if (buffer && size > 0) {
        const size_t n = std::min<size_t>(length, size - 1);
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    }
    return static_cast<unsigned>(length);
}
