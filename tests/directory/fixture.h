#pragma once
// A small directory built to show each case of the address page, on a fresh database of either engine.
#include <QString>
#include <QVariantMap>

namespace fixture {

// Inserts one row with bound values; columns not named stay NULL.
void insert(const QString &connection, const QString &table, const QVariantMap &row);
// Creates the directory tables and fills the fixture directory.
void fill(const QString &connection);

// IKs of the fixture, named after what they show.
inline const QString AOK = QStringLiteral("101000001"); // §301 main cost bearer, kind 6, addresses of all kinds
inline const QString BKK = QStringLiteral("102000002"); // kind 0, link "13" to BKK_DTA (and one of §300), "Köln Bonn"
inline const QString BKK_DTA = QStringLiteral("102000099");
inline const QString IKK = QStringLiteral("103000003");      // kind 72, house address in Bonn
inline const QString GST07 = QStringLiteral("104000004");    // institutionsart "07"
inline const QString SONST = QStringLiteral("105000005");    // institutionsart "05", kind 511
inline const QString NEUN = QStringLiteral("106000006");     // institutionsart "99"
inline const QString DEDUP = QStringLiteral("107000007");    // found by short name and by name
inline const QString DOPPEL = QStringLiteral("108000008");   // two §301 rows
inline const QString SEKTION = QStringLiteral("109000009");  // rows in §302 (first) and §301, link "13" in §302
inline const QString QUOTE = QStringLiteral("110000010");    // short name with both quote characters
inline const QString PFLEGE = QStringLiteral("111000011");   // §105
inline const QString OHNEART = QStringLiteral("112000012");  // erw_institutionsart NULL, odd codes
inline const QString FREMD302 = QStringLiteral("120000020"); // §302 head of a branch office
inline const QString PFAD = QStringLiteral("113000013");     // short name with a backslash

} // namespace fixture
