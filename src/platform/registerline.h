#pragma once
// The plain line of the physician register, "<Land>|<table>|v1|...|vn^" in Windows-1252, as the main program's
// register import and the updater's package import both read it (each from files enciphered its own way): the
// sixteen Land codes and their states, the fields of each table's line, and what a deciphered line may hold.
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace registerline {

// The state's name for a Land code, as the progress texts show it; empty for a code that is none of the sixteen.
QString landName(QByteArrayView code);
bool isLandCode(QByteArrayView code);

// The fields of a line of one of the six physician tables after its table name, in line order; empty for any other
// table name (compared exactly).
const QStringList &fields(QByteArrayView table);

// Deciphered bytes that are text: no C0 control characters but blanks, tab and line breaks, no DEL and none of the
// five bytes Windows-1252 leaves undefined. The bytes of a line deciphered from damaged cipher text are noise, which
// is almost never all text.
bool isText(QByteArrayView bytes);

} // namespace registerline
