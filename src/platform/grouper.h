#pragma once
// The DRG grouper. It is an outside program that this system does not ship: the grouping drives it through the
// members below, in the order it calls them. ProgrammGrouper hands the calls to a program named in the settings,
// as an argument list (no shell), when the analysis runs, and reads the results from the program's output.
//
// The program gets one argument per call, "Member=value", several values of one call separated by a tab, in the
// order of the calls; it writes one line "Member=value" per result (MDC, MDCname, DRG, DRGname, PCCL, mVD, CostWt,
// GST, ZEAnzahl, ZEGesamtBetrag, DRGFallpauschale) in UTF-8 and ends with exit code 0.
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace grouper {

// A grouper that failed: the text says what happened.
struct GrouperFehler {
    QString text;
};
// The grouper could not be reached (no program, or it does not start).
struct NichtErreichbar : GrouperFehler {};
// The wait was ended from outside (the user's "Abbrechen", the program ending): the program was stopped.
struct Abgebrochen : GrouperFehler {};

// How the analysis is waited for. The caller's event loop runs meanwhile (without the user's input for the first
// moments, which a grouper that answers at once needs), so the window repaints and a signal that ends the program
// is seen.
struct Warten {
    // At most this long, then the program is stopped; 0: without a bound (the grouper's own dialog waits for the
    // user).
    int zeitMs = 60000;
    // After this long without an answer `anzeigen(true)` is told (a modal window with "Abbrechen"); once the wait
    // has ended, `anzeigen(false)`.
    int stillMs = 400;
    std::function<void(bool)> anzeigen;
    // Asked every 50 ms while waiting: true stops the program and throws Abgebrochen.
    std::function<bool()> abgebrochen;
};

class Grouper {
public:
    virtual ~Grouper() = default;
    virtual void Reset() = 0;
    virtual void setDRGVersion(const QString &version) = 0;
    virtual void setBaseRate(const QString &rate) = 0;
    virtual void setAufnArt(const QString &art) = 0;
    virtual void setAufnGrund(const QString &grund) = 0;
    virtual void setEntlArtDef(int wert) = 0;
    // Eleven values in the grouper's order.
    virtual void SetDatumAlter(const QStringList &werte) = 0;
    // Four values.
    virtual void SetVwdSameDay(const QStringList &werte) = 0;
    virtual void AddDiagnose(const QString &kode) = 0;
    virtual void AddOPDatum(const QString &kode, const QString &datum) = 0;
    virtual void setHBstat(int wert) = 0;
    virtual void setInteraktiv(int wert) = 0;
    // Runs the grouping; throws GrouperFehler.
    virtual void Analyze() = 0;
    // A result by its member name; "" when the grouper gave none.
    virtual QString ergebnis(const QString &member) const = 0;
};

class ProgrammGrouper : public Grouper {
public:
    explicit ProgrammGrouper(const QString &programm, Warten warten = {});

    void Reset() override;
    void setDRGVersion(const QString &version) override { aufruf(QStringLiteral("DRGVersion"), {version}); }
    void setBaseRate(const QString &rate) override { aufruf(QStringLiteral("BaseRate"), {rate}); }
    void setAufnArt(const QString &art) override { aufruf(QStringLiteral("AufnArt"), {art}); }
    void setAufnGrund(const QString &grund) override { aufruf(QStringLiteral("AufnGrund"), {grund}); }
    void setEntlArtDef(int wert) override { aufruf(QStringLiteral("EntlArtDef"), {QString::number(wert)}); }
    void SetDatumAlter(const QStringList &werte) override { aufruf(QStringLiteral("SetDatumAlter"), werte); }
    void SetVwdSameDay(const QStringList &werte) override { aufruf(QStringLiteral("SetVwdSameDay"), werte); }
    void AddDiagnose(const QString &kode) override { aufruf(QStringLiteral("AddDiagnose"), {kode}); }
    void AddOPDatum(const QString &kode, const QString &datum) override
    {
        aufruf(QStringLiteral("AddOPDatum"), {kode, datum});
    }
    void setHBstat(int wert) override { aufruf(QStringLiteral("HBstat"), {QString::number(wert)}); }
    void setInteraktiv(int wert) override { aufruf(QStringLiteral("Interaktiv"), {QString::number(wert)}); }
    void Analyze() override;
    QString ergebnis(const QString &member) const override { return m_ergebnisse.value(member); }

    const QStringList &argumente() const { return m_argumente; }

private:
    void aufruf(const QString &member, const QStringList &werte);

    QString m_programm;
    Warten m_warten;
    QStringList m_argumente;
    QHash<QString, QString> m_ergebnisse;
};

// The grouper of the program named; nothing when no program is named or it is not an executable file.
std::unique_ptr<Grouper> erzeugen(const QString &programm, Warten warten = {});

} // namespace grouper
