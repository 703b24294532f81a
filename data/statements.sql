-- Stored statements of quendal, enciphered into v5_sqlstatements when a database is created or a number is
-- missing. "<number>:" starts a statement; indented lines continue it. "?" marks a bound value.

14: SELECT schluessel, wert FROM v5_einstellungen
280: SELECT wert FROM v5_einstellungen WHERE schluessel = 'OU:AUTO'

-- Users and groups. Names are stored in lower case; the caller lower-cases before binding.
200: SELECT id, gruppenname, adressen, icdops, service, ktr, ecat FROM v5_gruppenverwaltung ORDER BY gruppenname
201: SELECT id, gruppenname FROM v5_gruppenverwaltung WHERE gruppenname = ?
202: INSERT INTO v5_gruppenverwaltung (gruppenname, adressen, icdops, service, ktr, ecat) VALUES (?, ?, ?, ?, ?, ?)
203: UPDATE v5_gruppenverwaltung SET gruppenname = ?, adressen = ?, icdops = ?, service = ?, ktr = ?, ecat = ?
  WHERE id = ?
204: SELECT id, benutzername FROM v5_benutzerverwaltung WHERE benutzername = ?
205: INSERT INTO v5_benutzerverwaltung (benutzername, passwort, gruppe, aktiviert, letzterlogin)
  VALUES (?, ?, ?, ?, '')
206: SELECT id, benutzername, gruppe, aktiviert, letzterlogin FROM v5_benutzerverwaltung ORDER BY benutzername
207: SELECT id, gruppenname FROM v5_gruppenverwaltung WHERE id = ?
208: SELECT id, benutzername FROM v5_benutzerverwaltung WHERE benutzername = ?
209: SELECT id, gruppenname FROM v5_gruppenverwaltung WHERE gruppenname = ?
210: UPDATE v5_benutzerverwaltung SET benutzername = ?, passwort = ?, aktiviert = ?, gruppe = ? WHERE id = ?

-- Login: the user by lower-cased name and enciphered password, then the rights of the user's group.
220: SELECT id, benutzername, aktiviert, gruppe FROM v5_benutzerverwaltung WHERE benutzername = ? AND passwort = ?
221: SELECT id, adressen, icdops, service, ktr, ecat FROM v5_gruppenverwaltung WHERE id = ?

-- The lists of the user-management tab.
317: SELECT id, benutzername, rechnername, startdatum, startzeit FROM v5_aktuellebenutzer ORDER BY id
318: SELECT id, gruppenname, adressen, icdops, service, ktr, ecat FROM v5_gruppenverwaltung ORDER BY gruppenname
319: SELECT id, benutzername, gruppe, aktiviert, letzterlogin FROM v5_benutzerverwaltung ORDER BY benutzername
320: SELECT id, gruppenname, adressen, icdops, service, ktr, ecat FROM v5_gruppenverwaltung ORDER BY gruppenname
321: SELECT id, benutzername, gruppe, aktiviert, letzterlogin FROM v5_benutzerverwaltung ORDER BY benutzername
322: SELECT id, gruppenname FROM v5_gruppenverwaltung WHERE id = ?
323: SELECT id FROM v5_gruppenverwaltung
325: SELECT id, benutzername FROM v5_benutzerverwaltung WHERE gruppe = ?
