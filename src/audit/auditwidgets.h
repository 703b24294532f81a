#pragma once
// What the case-audit page and its review sheets build alike: sortable lists, the colours of a checked
// row, the look of a check result, and the message of a failed database step.
#include <QList>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QValidator>

#include <functional>

class QLineEdit;
class VirtualTree;
struct VNode;

namespace auditwidgets {

// A flat list of rows with clickable heads (the page sorts by them).
VirtualTree *liste(const char *name, const QStringList &headers);

// Columns as wide as their head, and a date column as wide as a date with its time, so that a screen of 1280
// pixels shows them uncut; with `mindestens` every other column keeps at least the list's default width.
void spaltenBreiten(VirtualTree *t, const QList<int> &datumSpalten, bool mindestens = true);

// Shows a check result ("ok", "fe" or anything else) in its box, green or red.
void setErgebnis(QLineEdit *box, const QString &ergebnis);

// The error box of a database step that failed: what failed, then the database's text.
void fehler(const QString &was, const QString &text);

// The main database (catalogues, settings) is open: without it the catalogue lookups and the grouper are skipped.
bool hauptOffen();

// Sets a flag for as long as it lives and gives it back its value after, also when the step throws.
class Flagge {
public:
    explicit Flagge(bool &flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~Flagge() { m_flag = m_old; }
    Flagge(const Flagge &) = delete;
    Flagge &operator=(const Flagge &) = delete;

private:
    bool &m_flag;
    bool m_old;
};

// The digits 0 to 9 of a whole number no greater than `hoechstens` (an integer column's range): a number the
// column cannot hold cannot be typed or pasted.
class ZiffernBis : public QValidator {
public:
    ZiffernBis(qint64 hoechstens, QObject *parent) : QValidator(parent), m_hoechstens(hoechstens) {}
    State validate(QString &input, int &pos) const override;
    qint64 hoechstens() const { return m_hoechstens; }
    // Whether the text the box refused last was digits only, refused for its size (asked once per refusal): the box
    // then tells why it kept the digit out.
    bool zuGrossAbgewiesen() const;

private:
    qint64 m_hoechstens;
    mutable bool m_zuGross = false;
};

// Light red for a row whose sides disagree ("fe"), light green when they agree ("ok") (the colours of the BGR
// values 14540287 and 14548957).
class PruefungFarbe : public QStyledItemDelegate {
public:
    // `pruefung`: the check result of a row of `tree`.
    PruefungFarbe(VirtualTree *tree, std::function<QString(VNode *)> pruefung);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    VirtualTree *m_tree;
    std::function<QString(VNode *)> m_pruefung;
};

} // namespace auditwidgets
