-- Stored statements of quendal, enciphered into v5_sqlstatements when a database is created or a number is
-- missing. "<number>:" starts a statement; indented lines continue it. "?" marks a bound value. A text that
-- continues another one (187 after 186) is joined to it with a blank.

14: SELECT schluessel, wert FROM v5_einstellungen
280: SELECT wert FROM v5_einstellungen WHERE schluessel = 'OU:AUTO'
8: ORDER BY v5_institutionen.kurzname, v5_institutionen.ik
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
