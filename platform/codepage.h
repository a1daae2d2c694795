#pragma once

#include <QByteArray>
#include <QString>

// Windows-1252, the ANSI code page of the emulated machines, converted as Windows converts it
// (MultiByteToWideChar / WideCharToMultiByte): bytes 0x80-0x9F by the code page's table, the
// five it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) as the same code point, every other
// byte as Latin-1. One converter for every reader of ANSI text (.reg files, shortcuts).
namespace platform {

QString fromWindows1252(const QByteArray &bytes);

// The reverse; a character the code page lacks becomes '?', Windows' default character.
QByteArray toWindows1252(const QString &text);

} // namespace platform
