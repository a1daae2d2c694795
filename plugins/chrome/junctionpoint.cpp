/*
 * Creates, removes and reads Windows junctions by building and parsing the raw mount-point reparse
 * buffer byte by byte in little-endian order, sent through ReparseHandle's device-control calls.
 * createJunction builds the substitute name and writes the buffer. deleteJunction sends a header
 * that carries only the tag. readJunctionTarget fetches the buffer and copies out the name;
 * readWholeJunctionTarget calls it a second time with a larger buffer when the first answer
 * reports a longer length.
 */
#include "junctionpoint.h"

#include "platform/fileops.h"
#include "platform/junction.h"

#include <QString>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Limit, in characters, for both the resolved target and the prefixed substitute name.
constexpr unsigned kPathChars = 1024;

// Layout of REPARSE_DATA_BUFFER with its mount-point part.
constexpr int kTagOffset = 0;
constexpr int kDataLengthOffset = 4;
// The four 16-bit offset and length fields count bytes inside the path buffer that begins at
// offset 16.
constexpr int kSubstituteOffsetOffset = 8;
constexpr int kSubstituteLengthOffset = 10;
constexpr int kPrintOffsetOffset = 12;
constexpr int kPrintLengthOffset = 14;
constexpr int kPathBufferOffset = 16;

bool isValidReparseTag(std::uint32_t tag)
{
    // Refuses tags 0 and 1 and any tag that has a bit of the mask 0x1FFF0000 set.
    return !(tag & 0x1FFF0000u) && tag > 1;
}

} // namespace

bool createJunction(const wchar_t *junctionDir, const wchar_t *target)
{
    if (!junctionDir || !target || !*junctionDir || !*target)
        return false;

    std::wstring substitute;
    if (target[0] == L'\\' && target[1] == L'?') {
        substitute = target;
    } else {
        wchar_t full[kPathChars] = {};
        const std::uint32_t n = GetFullPathNameW(target, kPathChars, full, nullptr);
        // A zero result is a failure, and a result of kPathChars or more is the size the call
        // needed, so both cases refuse.
        if (n == 0 || n >= kPathChars)
            return false;
        if (GetFileAttributesW(full) == INVALID_FILE_ATTRIBUTES)
            return false;
        substitute = std::wstring(L"\\??\\") + full;
        if (substitute.size() >= kPathChars)
            return false;
    }
    // The name travels as UTF-16, as Windows keeps it.
    const QString name = QString::fromStdWString(substitute);
    if (name.isEmpty())
        return false;

    const int nameBytes = name.size() * 2;
    // The extra 12 bytes are the 8 bytes of the four offset and length fields plus two 2-byte
    // terminators, one for the substitute name and one for the empty print name; 16 name bytes
    // give 28.
    const int dataLength = nameBytes + 12;
    std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, 0);
    if (REPARSE_DATA_BUFFER_HEADER_SIZE + dataLength > buffer.size())
        return false;
    unsigned char *p = buffer.data();
    qToLittleEndian<quint32>(IO_REPARSE_TAG_MOUNT_POINT, p + kTagOffset);
    qToLittleEndian<quint16>(quint16(dataLength), p + kDataLengthOffset);
    qToLittleEndian<quint16>(0, p + kSubstituteOffsetOffset);
    qToLittleEndian<quint16>(quint16(nameBytes), p + kSubstituteLengthOffset);
    // The empty print name starts just past the substitute name and its terminator; the buffer is
    // zero-filled, so both terminators are already in place.
    qToLittleEndian<quint16>(quint16(nameBytes + 2), p + kPrintOffsetOffset);
    qToLittleEndian<quint16>(0, p + kPrintLengthOffset);
    for (int k = 0; k < name.size(); ++k)
        qToLittleEndian<quint16>(name.at(k).unicode(), p + kPathBufferOffset + 2 * k);

    ReparseHandle handle(QString::fromWCharArray(junctionDir), GENERIC_READ | GENERIC_WRITE);
    if (!handle.isValid())
        return false;
    std::uint32_t returned = 0;
    // Only the header plus dataLength is sent, not the whole buffer.
    return handle.deviceIoControl(FSCTL_SET_REPARSE_POINT, buffer.data(),
                                  std::uint32_t(dataLength) + REPARSE_DATA_BUFFER_HEADER_SIZE,
                                  nullptr, 0, &returned);
}

bool deleteJunction(const wchar_t *dir)
{
    if (!dir)
        return false;
    ReparseHandle handle(QString::fromWCharArray(dir), GENERIC_READ | GENERIC_WRITE);
    if (!handle.isValid())
        return false;
    // Only the tag is filled in; the rest of the header stays zero.
    unsigned char block[REPARSE_GUID_DATA_BUFFER_HEADER_SIZE] = {};
    qToLittleEndian<quint32>(IO_REPARSE_TAG_MOUNT_POINT, block);
    std::uint32_t returned = 0;
    return handle.deviceIoControl(FSCTL_DELETE_REPARSE_POINT, block, sizeof block, nullptr, 0,
                                  &returned);
}

int readJunctionTarget(const wchar_t *path, wchar_t *out, unsigned outChars)
{
    if (!path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    const std::uint32_t attributes = GetFileAttributesW(path);
    // A path that is missing and a path that is not a reparse point both report
    // ERROR_PATH_NOT_FOUND.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    ReparseHandle handle(QString::fromWCharArray(path), GENERIC_READ);
    if (!handle.isValid()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, 0);
    std::uint32_t returned = 0;
    if (!handle.deviceIoControl(FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                                std::uint32_t(buffer.size()), &returned))
        return 0;
    const unsigned char *p = buffer.data();
    // Any tag that passes the check is read with the mount-point layout.
    if (!isValidReparseTag(qFromLittleEndian<quint32>(p + kTagOffset)))
        return 0;

    // SubstituteNameLength is in bytes, so it is halved to get UTF-16 units.
    const int nameUnits = qFromLittleEndian<quint16>(p + kSubstituteLengthOffset) / 2;
    // An 8-unit name needs 10.
    const int needed = nameUnits + 2;
    // A null out also gets only the needed size, with nothing copied.
    if (!out || outChars < unsigned(needed))
        return needed;
    // The text at the start of the path buffer up to its first zero, never past the buffer.
    const int available = int(buffer.size() - kPathBufferOffset) / 2;
    QString text;
    for (int k = 0; k < available; ++k) {
        const quint16 unit = qFromLittleEndian<quint16>(p + kPathBufferOffset + 2 * k);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    const std::wstring wide = text.toStdWString();
    // At most outChars - 1 units are copied, so the terminator always fits.
    const std::size_t copied = std::min<std::size_t>(wide.size(), outChars - 1);
    std::wmemcpy(out, wide.data(), copied);
    out[copied] = L'\0';
    // Answers the length from the header, not the number of units copied.
    return nameUnits;
}

int readWholeJunctionTarget(const QString &path, QString *target)
{
    const std::wstring where = path.toStdWString();
    // 513 elements but 512 passed, so one spare zero stays at the end.
    std::vector<wchar_t> buffer(513, L'\0');
    int n = readJunctionTarget(where.c_str(), buffer.data(), 512);
    // The first call answers nameUnits when the name fits, or nameUnits + 2 when it does not, so
    // only a long name exceeds 512. For example, 600 units give 602, and the second call with
    // outChars 602 copies the name and answers 600.
    if (n > 512) {
        buffer.assign(std::size_t(n) + 1, L'\0');
        n = readJunctionTarget(where.c_str(), buffer.data(), unsigned(n));
    }
    if (target)
        *target = n > 0 ? QString::fromWCharArray(buffer.data()) : QString();
    return n;
}
