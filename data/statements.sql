-- Stored statements of quendal, enciphered into v5_sqlstatements when a database is created or a number is
-- missing. "<number>:" starts a statement; indented lines continue it. "?" marks a bound value. A text that
-- continues another one (187 after 186) is joined to it with a blank.

14: SELECT schluessel, wert FROM v5_einstellungen
280: SELECT wert FROM v5_einstellungen WHERE schluessel = 'OU:AUTO'

-- Whole-category loads of the address page; a pair of numbers is one statement, the first text followed by the
-- second. Every institution of the section with its house address of that section.
-- Start-up list: appended to the join of v5_institutionen and v5_institutionsanschrift on ik (section §105).
8: AND v5_institutionsanschrift.teilprojekt = v5_institutionen.teilprojekt
    AND v5_institutionsanschrift.anschriftsart = '1'
    WHERE v5_institutionen.teilprojekt = '6' ORDER BY v5_institutionen.kurzname, v5_institutionen.ik
249: SELECT v5_institutionen.ik, v5_institutionen.kurzname, v5_institutionsanschrift.plz,
    v5_institutionsanschrift.ort, v5_institutionsanschrift.strasse, v5_institutionen.gueltigab,
    v5_institutionen.gueltigbis, v5_institutionen.id
    FROM v5_institutionen LEFT JOIN v5_institutionsanschrift ON v5_institutionen.ik = v5_institutionsanschrift.ik
    AND v5_institutionsanschrift.teilprojekt = v5_institutionen.teilprojekt
    AND v5_institutionsanschrift.anschriftsart = '1'
250: WHERE v5_institutionen.teilprojekt = '4' ORDER BY v5_institutionen.kurzname, v5_institutionen.ik
251: SELECT v5_institutionen.ik, v5_institutionen.kurzname, v5_institutionsanschrift.plz,
    v5_institutionsanschrift.ort, v5_institutionsanschrift.strasse, v5_institutionen.gueltigab,
    v5_institutionen.gueltigbis, v5_institutionen.id
    FROM v5_institutionen LEFT JOIN v5_institutionsanschrift ON v5_institutionen.ik = v5_institutionsanschrift.ik
    AND v5_institutionsanschrift.teilprojekt = v5_institutionen.teilprojekt
    AND v5_institutionsanschrift.anschriftsart = '1'
252: WHERE v5_institutionen.teilprojekt = '5' ORDER BY v5_institutionen.kurzname, v5_institutionen.ik
253: SELECT v5_institutionen.ik, v5_institutionen.kurzname, v5_institutionsanschrift.plz,
    v5_institutionsanschrift.ort, v5_institutionsanschrift.strasse, v5_institutionen.gueltigab,
    v5_institutionen.gueltigbis, v5_institutionen.id
    FROM v5_institutionen LEFT JOIN v5_institutionsanschrift ON v5_institutionen.ik = v5_institutionsanschrift.ik
    AND v5_institutionsanschrift.teilprojekt = v5_institutionen.teilprojekt
    AND v5_institutionsanschrift.anschriftsart = '1'
254: WHERE v5_institutionen.teilprojekt = '3' ORDER BY v5_institutionen.kurzname, v5_institutionen.ik
255: SELECT v5_institutionen.ik, v5_institutionen.kurzname, v5_institutionsanschrift.plz,
    v5_institutionsanschrift.ort, v5_institutionsanschrift.strasse, v5_institutionen.gueltigab,
    v5_institutionen.gueltigbis, v5_institutionen.id
    FROM v5_institutionen LEFT JOIN v5_institutionsanschrift ON v5_institutionen.ik = v5_institutionsanschrift.ik
    AND v5_institutionsanschrift.teilprojekt = v5_institutionen.teilprojekt
    AND v5_institutionsanschrift.anschriftsart = '1'
256: WHERE v5_institutionen.teilprojekt = '6' ORDER BY v5_institutionen.kurzname, v5_institutionen.ik
291: SELECT v5_institutionen.ik, v5_institutionen.kurzname, v5_institutionsanschrift.plz,
    v5_institutionsanschrift.ort, v5_institutionsanschrift.strasse, v5_institutionen.gueltigab,
    v5_institutionen.gueltigbis, v5_institutionen.id
    FROM v5_institutionen LEFT JOIN v5_institutionsanschrift ON v5_institutionen.ik = v5_institutionsanschrift.ik
    AND v5_institutionsanschrift.teilprojekt = v5_institutionen.teilprojekt
    AND v5_institutionsanschrift.anschriftsart = '1'
292: WHERE v5_institutionen.teilprojekt = '4' ORDER BY v5_institutionen.kurzname, v5_institutionen.ik
293: SELECT v5_institutionen.ik, v5_institutionen.kurzname, v5_institutionsanschrift.plz,
    v5_institutionsanschrift.ort, v5_institutionsanschrift.strasse, v5_institutionen.gueltigab,
    v5_institutionen.gueltigbis, v5_institutionen.id
    FROM v5_institutionen LEFT JOIN v5_institutionsanschrift ON v5_institutionen.ik = v5_institutionsanschrift.ik
    AND v5_institutionsanschrift.teilprojekt = v5_institutionen.teilprojekt
    AND v5_institutionsanschrift.anschriftsart = '1'
294: WHERE v5_institutionen.teilprojekt = '5' ORDER BY v5_institutionen.kurzname, v5_institutionen.ik
289: SELECT v5_institutionen.ik, v5_institutionen.kurzname, v5_institutionsanschrift.plz,
    v5_institutionsanschrift.ort, v5_institutionsanschrift.strasse, v5_institutionen.gueltigab,
    v5_institutionen.gueltigbis, v5_institutionen.id
    FROM v5_institutionen LEFT JOIN v5_institutionsanschrift ON v5_institutionen.ik = v5_institutionsanschrift.ik
    AND v5_institutionsanschrift.teilprojekt = v5_institutionen.teilprojekt
    AND v5_institutionsanschrift.anschriftsart = '1'
290: WHERE v5_institutionen.teilprojekt = '3' ORDER BY v5_institutionen.kurzname, v5_institutionen.ik
295: SELECT v5_institutionen.ik, v5_institutionen.kurzname, v5_institutionsanschrift.plz,
    v5_institutionsanschrift.ort, v5_institutionsanschrift.strasse, v5_institutionen.gueltigab,
    v5_institutionen.gueltigbis, v5_institutionen.id
    FROM v5_institutionen LEFT JOIN v5_institutionsanschrift ON v5_institutionen.ik = v5_institutionsanschrift.ik
    AND v5_institutionsanschrift.teilprojekt = v5_institutionen.teilprojekt
    AND v5_institutionsanschrift.anschriftsart = '1'
296: WHERE v5_institutionen.teilprojekt = '6' ORDER BY v5_institutionen.kurzname, v5_institutionen.ik
259: SELECT v5_krankenhaus.ik, v5_krankenhaus.kurzname, v5_krankenhausanschrift.plz, v5_krankenhausanschrift.ort,
    v5_krankenhausanschrift.strasse, v5_krankenhaus.gueltigab, v5_krankenhaus.gueltigbis, v5_krankenhaus.id
    FROM v5_krankenhaus LEFT JOIN v5_krankenhausanschrift ON v5_krankenhaus.ik = v5_krankenhausanschrift.ik
    AND v5_krankenhausanschrift.anschriftsart = '1'
    WHERE v5_krankenhaus.institutionsart <> '00' ORDER BY v5_krankenhaus.kurzname, v5_krankenhaus.ik
298: SELECT v5_krankenhaus.ik, v5_krankenhaus.kurzname, v5_krankenhausanschrift.plz, v5_krankenhausanschrift.ort,
    v5_krankenhausanschrift.strasse, v5_krankenhaus.gueltigab, v5_krankenhaus.gueltigbis, v5_krankenhaus.id
    FROM v5_krankenhaus LEFT JOIN v5_krankenhausanschrift ON v5_krankenhaus.ik = v5_krankenhausanschrift.ik
    AND v5_krankenhausanschrift.anschriftsart = '1'
    WHERE v5_krankenhaus.institutionsart <> '00' ORDER BY v5_krankenhaus.kurzname, v5_krankenhaus.ik
261: SELECT vknr, kassenname, plz, ort, strasse, erstesquartal, letztesquartal, id FROM v5_kbvstamm
    ORDER BY kassenname, vknr
297: SELECT vknr, kassenname, plz, ort, strasse, erstesquartal, letztesquartal, id FROM v5_kbvstamm
    ORDER BY kassenname, vknr
299: SELECT * FROM v5_arzt ORDER BY nachname, vorname, anr
-- Link following: the target of a link as a list row; the caller binds the target and adds its conditions.
283: SELECT vknr, kassenname, plz, ort, strasse, erstesquartal, letztesquartal, id FROM v5_kbvstamm WHERE vknr = ?
284: SELECT ik, kurzname, gueltigab, gueltigbis, id FROM v5_institutionen WHERE ik = ?
285: SELECT plz, ort, strasse FROM v5_institutionsanschrift WHERE ik = ?
286: AND anschriftsart = '1'
288: SELECT geschaeftsik, name1, plz, ort, strasse, gueltigbis, id FROM v5_institutionsgeschaeftsstellen
    WHERE geschaeftsik = ?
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

20: SELECT wert FROM v5_einstellungen WHERE schluessel = 'OU:PRUE'
186: DELETE FROM v5_aktuellebenutzer WHERE rechnerguid = ?
187:  AND rechnername = ?
188: INSERT INTO v5_aktuellebenutzer (rechnerguid, benutzername, rechnername, startdatum, startzeit)
    VALUES (?, '', ?, ?, ?)
189: INSERT INTO v5_aktuellebenutzer (rechnerguid, benutzername, rechnername, startdatum, startzeit)
    VALUES (?, ?, ?, ?, ?)
190: SELECT bundesland, kvnummer FROM v5_benutzerik WHERE ik = ?
193: SELECT wert FROM v5_einstellungen WHERE schluessel = 'OU:PRUE'
194: INSERT INTO v5_einstellungen (schluessel, wert) VALUES ('OU:PRUE', ?)
195: UPDATE v5_einstellungen SET wert = ?
196: INSERT INTO v5_benutzerhistory (rechnerguid, rechnername, authentifikation, startdatum, startzeit, endedatum,
    endezeit) VALUES (?, ?, ?, ?, ?, ?, ?)
197:  WHERE schluessel = 'OU:PRUE'
198: DELETE FROM v5_aktuellebenutzer WHERE rechnerguid = ?
199:  AND rechnername = ?
211: SELECT kurzname FROM v5_krankenhaus WHERE ik = ?
212: SELECT plz FROM v5_krankenhausanschrift WHERE ik = ?
213:  ORDER BY anschriftsart
214: SELECT kvnummer FROM v5_plzkv WHERE plz = ?
215: SELECT kvbezeichnung FROM v5_kv WHERE kvldst <> '' ORDER BY id
216: SELECT kvbezeichnung FROM v5_kv WHERE kvldst = ?
217: SELECT id, kvbezeichnung, kvldst, kvabrst FROM v5_kv ORDER BY id
218: SELECT kvldst, kvabrst FROM v5_kv WHERE kvbezeichnung = ?
219: INSERT INTO v5_benutzerik (ik, bundesland, kvnummer, kvldst, neustrukturierung) VALUES (?, ?, ?, ?, 'nein')
