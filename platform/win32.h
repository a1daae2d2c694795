#pragma once

#include <cstdint>
#include <cstdlib>

// Win32 basics shared by every module of the platform layer that answers in the Windows way:
// error codes, the thread's last error, LocalFree. Kept in one header so that modules included
// together never define the same name twice.
namespace platform {

constexpr std::uint32_t ERROR_SUCCESS = 0;
constexpr std::uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t ERROR_INVALID_DATA = 13;
constexpr std::uint32_t ERROR_OUTOFMEMORY = 14;
constexpr std::uint32_t ERROR_NOT_SAME_DEVICE = 17;
constexpr std::uint32_t ERROR_NO_MORE_FILES = 18;
constexpr std::uint32_t ERROR_NOT_READY = 21;
constexpr std::uint32_t ERROR_WRITE_FAULT = 29;
constexpr std::uint32_t ERROR_GEN_FAILURE = 31;
constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_DISK_FULL = 112;
constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr std::uint32_t ERROR_INVALID_NAME = 123;
constexpr std::uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr std::uint32_t ERROR_BAD_PATHNAME = 161;
constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr std::uint32_t ERROR_MORE_DATA = 234;
constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr std::uint32_t ERROR_DIRECTORY = 267;
constexpr std::uint32_t ERROR_CANCELLED = 1223;
constexpr std::uint32_t ERROR_NOT_ALL_ASSIGNED = 1300;
constexpr std::uint32_t ERROR_NO_SUCH_PRIVILEGE = 1313;
constexpr std::uint32_t ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr std::uint32_t ERROR_NOT_A_REPARSE_POINT = 4390;
constexpr std::uint32_t ERROR_REPARSE_ATTRIBUTE_CONFLICT = 4391;
constexpr std::uint32_t ERROR_INVALID_REPARSE_DATA = 4392;
constexpr std::uint32_t ERROR_REPARSE_TAG_INVALID = 4393;
constexpr std::uint32_t ERROR_REPARSE_TAG_MISMATCH = 4394;

// Characters of a path buffer, terminator included.
constexpr int MAX_PATH = 260;

// Standard and generic access rights, shared by registry keys, files and processes.
constexpr std::uint32_t DELETE_ACCESS = 0x00010000;   // Windows' DELETE
constexpr std::uint32_t READ_CONTROL = 0x00020000;
constexpr std::uint32_t WRITE_DAC = 0x00040000;
constexpr std::uint32_t WRITE_OWNER = 0x00080000;
constexpr std::uint32_t SYNCHRONIZE = 0x00100000;
constexpr std::uint32_t MAXIMUM_ALLOWED = 0x02000000;
constexpr std::uint32_t GENERIC_ALL = 0x10000000;
constexpr std::uint32_t GENERIC_EXECUTE = 0x20000000;
constexpr std::uint32_t GENERIC_WRITE = 0x40000000;
constexpr std::uint32_t GENERIC_READ = 0x80000000;

// COM results.
using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t code)
{
    return code == 0 ? 0 : static_cast<HRESULT>((code & 0x0000FFFFu) | 0x80070000u);
}

namespace detail {
inline thread_local std::uint32_t lastError = ERROR_SUCCESS;
}

// The calling thread's last error, as GetLastError/SetLastError keep it.
inline std::uint32_t GetLastError() { return detail::lastError; }
inline void SetLastError(std::uint32_t code) { detail::lastError = code; }

// Releases a block that the layer handed out "to be freed with LocalFree". Every such block is
// allocated with std::malloc. Returns null, as LocalFree does on success.
inline void *LocalFree(void *block)
{
    std::free(block);
    return nullptr;
}

} // namespace platform
