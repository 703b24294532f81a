#pragma once
// How the tools answer their command line before they write anything: "--help" or "-h" prints the usage on
// standard output and ends with 0; an argument a tool does not know prints it on standard error and ends with 2.
#include <QString>
#include <QTextStream>

#include <cstdio>

namespace toolusage {

inline bool isHelp(const QString &arg)
{
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

// An option (a leading "-"), as opposed to a file name; "./-name" names a file that begins with a dash.
inline bool isOption(const QString &arg)
{
    return arg.startsWith(QLatin1Char('-'));
}

// Prints the usage line and gives the exit code: 0 when it was asked for, 2 after a wrong command line.
inline int print(const char *usage, bool asked)
{
    QTextStream(asked ? stdout : stderr) << "usage: " << usage << "\n";
    return asked ? 0 : 2;
}

} // namespace toolusage
