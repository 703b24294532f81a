# Writes the expected files of tst_exports, each line typed field by field from the file layouts: Windows-1252,
# CR LF after every line. Run it here after a deliberate change of a layout: python3 golden.py
import os


def line(*f):
    # AMIG: 24 fields, each followed by ";".
    assert len(f) == 24, (len(f), f)
    return "".join(x + ";" for x in f)


def tab(*f):
    return "\t".join(f)


def write(name, lines):
    os.makedirs(os.path.dirname(name), exist_ok=True)
    with open(name, "wb") as out:
        out.write("".join(l + "\r\n" for l in lines).encode("cp1252"))


E = ""
# 1 kurz, 2 name, 3 ik, 4 kk_gruppe, 5 strasse, 6 hnr, 7 plz, 8 ort, 9 vorwahl, 10 durchwahl, 11 fax, 12 gueltig_ab,
# 13 head office, 14 kassenart, 15 vknr, 16 postfach, 17 land, 18 p301, 19 p302, 20 -, 21 log, 22 phys, 23 kk, 24 -
write("amig301/zentrale_phys.csv", [
    line("P301AOK_00002", "AOK DAV Köln", "109999991", "1", "Domplatz", "1", "50667", "Köln", "0221", "55555", E,
         "01.07.2011", E, "1", E, E, "D", "P301AOK_00002", E, E, "1", "1", "J", E)])
write("amig301/zentrale_log.csv", [
    line("P301BKK_00005", "BKK Mitte", "106666666", "3", "Lindenallee", E, "04109", "Leipzig", "0341", "123 456", E,
         "01.01.2010", E, "1", E, E, "D", "199999999", E, E, "1", "0", "N", E)])
write("amig301/zentrale_hkt.csv", [
    line("P301AOK_00001", "AOK Rheinland/Hamburg", "101111111", "1", "Hauptstr. 12", "a", "50668", "Köln", "0221",
         "987654", E, "01.01.2010", E, "1", "38101", "101010", "D", "P301AOK_00002", E, E, "0", "0", "N", E),
    line("P301AOK_00003", "Gemeinsame Kasse", "103333333", "1", E, E, "10115", "Berlin", E, E, E, E, E, "1", E, E,
         "D", E, E, E, "0", "0", "N", E)])
write("amig301/filiale.csv", [
    line("P301AOK_00008", "AOK Rheinland Geschäftsstelle Bonn", "101111112", "1", "Markt", "7", "53111", "Bonn", E,
         E, E, "01.01.1900", "P301AOK_00001", "1", E, "4711", "D", "P301AOK_00002", E, E, "N", "N", "J", E),
    line("P301AOK_00009", E, "101111113", "1", E, E, "52001", E, "0241", "4711", E, "01.01.2011", "P301AOK_00001",
         "1", "38102", "PF 99", "D", "P301AOK_00002", E, E, "J", "N", "J", E),
    # The branch of the IK stored under AOK before: it names the AOK row, the one in the files.
    line("P301BKK_00010", "BKK Filiale", "103333334", "3", E, E, E, E, E, E, E, "01.01.1900", "P301AOK_00003", "1",
         E, E, "D", E, E, E, "N", "N", "N", E)])
write("amig105/zentrale_phys.csv", [
    line("P105AOK_00001", "Pflegekasse", "111111111", "1", E, E, E, E, E, E, E, E, E, "1", "38101", E, "D", E, E, E,
         "0", "1", "N", E)])
write("amig105/zentrale_log.csv", [])
write("amig105/zentrale_hkt.csv", [])
write("amig105/filiale.csv", [])

write("arzt/Arzt.txt", [
    tab("E1", "Innere Medizin", "Köln", "Müller", "Jürgen", "Dr. med.", "Hohe Str. 5", "50667", "A1", "Köln",
        "123456701", "380000100", E, E, E, E, E),
    tab("E2", E, E, "Schmidt", "Eva\tMaria", E, E, "53111", "A2", "Bonn", E, E, E, E, E, E, "N5")])
write("arzt/Arztfachgebiete.txt", [tab("A1", "IM", "Kardiologie"), tab("A2", "AM", E)])
write("arzt/Arztleistungen.txt", [])
write("arzt/Arztöffnungszeiten.txt", [tab("A1", "1", "0800", "1200"), tab("A1", "2", "1400", "1800"),
                                      tab("A2", "5", "0900", "1100")])
write("arzt/Arzttexte.txt", [tab("E1", "Barrierefreier Zugang – Aufzug vorhanden")])
