#pragma once
// The lines of a physician-register file of an update package, each enciphered afresh from the zero block: the key
// is set up once, and the lines are Base64-decoded and deciphered batch after batch on worker threads while the
// caller takes the lines already plain, in file order. The file itself may be read on a thread of its own too.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
#include <memory>

namespace upd {

class RegisterLines {
public:
    explicit RegisterLines(QByteArray member);
    // The file read by `load` on a thread of its own, from where the object is made; `load` may throw UpdateError,
    // which count() and next() throw then.
    explicit RegisterLines(std::function<QByteArray()> load);
    // Waits for the workers.
    ~RegisterLines();
    RegisterLines(const RegisterLines &) = delete;
    RegisterLines &operator=(const RegisterLines &) = delete;

    // The lines of the file, blank ones included (what progress counts).
    int count() const;

    struct Line {
        int number = 0;      // from 1, blank lines counted
        QByteArrayView text; // Windows-1252; stays valid while the object lives
    };
    // The next line that is not blank; false after the last. Throws UpdateError (EConvertError) at a line that is
    // no Base64, naming its number.
    bool next(Line &line);

    struct Batches;

private:
    std::unique_ptr<Batches> m_batches;
};

// The parts of a plain register line "<Land>|<table>|v1|...|vn^": values trimmed of blanks and line breaks, anything
// after the "^" left out. False for a line without its two leading fields.
struct RegisterFields {
    QByteArrayView land;
    QByteArrayView table;
    QList<QByteArrayView> values;
};
bool splitRegisterLine(QByteArrayView plain, RegisterFields &out);

} // namespace upd
