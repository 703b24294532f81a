-- Stored statements of quendal, enciphered into v5_sqlstatements when a database is created or a number is
-- missing. "<number>:" starts a statement; indented lines continue it. "?" marks a bound value.

14: SELECT schluessel, wert FROM v5_einstellungen
280: SELECT wert FROM v5_einstellungen WHERE schluessel = 'OU:AUTO'
