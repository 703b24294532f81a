#pragma once
// The lines of a physician-register file of an update package, each enciphered afresh from the zero block: the key
// is set up once; the file is read in pieces on a thread of its own, and its lines are Base64-decoded and deciphered
// batch after batch on worker threads while the caller takes the lines already plain, in file order. Only the plain
// lines stay (three quarters of the file's size); the enciphered bytes of a batch go once it is deciphered, and the
// reading waits while a few batches are still to be deciphered.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
#include <memory>

namespace upd {

class RegisterLines {
public:
    // Hands the file's bytes, in order and in pieces of any size, to the function it is given; may throw
    // UpdateError, which next() throws once the lines before have been taken.
    using Reader = std::function<void(const std::function<void(QByteArrayView)> &take)>;
    // The file read by `read` on a thread of its own, from where the object is made.
    explicit RegisterLines(Reader read);
    // A file held whole.
    explicit RegisterLines(QByteArray member);
    // Stops the reading and waits for the threads.
    ~RegisterLines();
    RegisterLines(const RegisterLines &) = delete;
    RegisterLines &operator=(const RegisterLines &) = delete;

    struct Line {
        int number = 0;       // from 1, blank lines counted
        qint64 end = 0;       // bytes of the file up to the end of this line (for progress)
        QByteArrayView text;  // Windows-1252; stays valid while the object lives
        bool readable = true; // false for a line that is no Base64 (its text empty)
    };
    // The next line that is not blank, also one that is no Base64, so that the caller learns of every damaged line;
    // false after the last. Throws what the reading threw where it stopped, once the lines before have been taken.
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
