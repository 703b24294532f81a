#pragma once
// Message dialogs and file pickers. Everything goes through one backend so tests can answer a dialog and record
// what was shown instead of blocking on a modal window. The real dialogs are widgets: a program with windows
// installs them (platform/widgetdialogs.h); without them a message goes to the log and a question is declined.
#include <QString>
#include <QStringList>

namespace dlg {

enum class Kind { Information, Warning, Error, Confirmation };
enum class Answer { Ok, Yes, No, Cancel };
enum class Buttons { Ok, YesNo, YesNoCancel, OkCancel };

class Backend {
public:
    virtual ~Backend() = default;
    virtual Answer message(Kind kind, const QString &heading, const QString &text, Buttons buttons) = 0;
    // Empty result: the user cancelled.
    virtual QString openFileName(const QString &caption, const QString &dir, const QString &filter) = 0;
    virtual QString saveFileName(const QString &caption, const QString &dir, const QString &filter) = 0;
    virtual QString directory(const QString &caption, const QString &dir) = 0;
};

// Installs a backend (nullptr restores the program's own); returns the previous one.
Backend *setBackend(Backend *backend);
// The program's own backend, used while no other is installed (the real dialogs of a program with windows).
void setProgramBackend(Backend *backend);
// The backend that shows the next message (for a backend that passes messages on).
Backend *active();

void info(const QString &text);
void warning(const QString &text);
void error(const QString &text);
// Ja/Nein; true on "Ja".
bool confirm(const QString &text, Kind kind = Kind::Confirmation);
Answer ask(const QString &text, Buttons buttons, Kind kind = Kind::Confirmation);
// Heading, text, the icon of the kind and OK.
void task(const QString &heading, const QString &text, Kind kind = Kind::Information);

QString openFileName(const QString &caption, const QString &dir = QString(), const QString &filter = QString());
QString saveFileName(const QString &caption, const QString &dir = QString(), const QString &filter = QString());
QString directory(const QString &caption, const QString &dir = QString());

} // namespace dlg
