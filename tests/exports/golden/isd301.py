#!/usr/bin/env python3
# Writes the expected ISD301 files of the fixture in tst_isd301.cpp straight from the record layouts (field widths,
# dates as YYYYMMDD and a blank, running numbers per IK), Windows-1252 with CR LF. Run it from this folder when the
# fixture changes.
import os

def f(value, width):
    return value.ljust(width)[:width]

def d(date):
    return f(date[6:10] + date[3:5] + date[0:2] if date else '', 9)

def write(path, records):
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    with open(path, 'wb') as out:
        for r in records:
            out.write(r.encode('cp1252') + b'\r\n')

H1, H2 = '260100011', '260100022'
write('isd301/KHANS.DAT', [
    f(H1, 10) + f('01', 3) + f('1', 2) + f('50667', 6) + f('Köln', 25) + f('Domstraße 1', 30),
    f(H1, 10) + f('01', 3) + f('2', 2) + f('50999', 6) + f('Köln', 25) + f('10 20 30', 30),
    f(H1, 10) + f('01', 3) + f('3', 2) + f('50998', 6) + f('Köln', 25) + f('', 30),
    f(H2, 10) + f('02', 3) + f('1', 2) + f('12345', 6) + f('Musterstadt an der Musterache', 25) + f('Lange Straße 100', 30),
])
write('isd301/KHIDK.DAT', [
    f(H1, 10) + f('01', 3) + f('Klinikum Süd', 30) + d('01.04.2010') + d(''),
    f(H2, 10) + f('02', 3) + f('Städtisches Krankenhaus Musterstadt-Nord', 30) + d('15.01.2005') + d('31.12.2030'),
])
write('isd301/KHNAM.DAT', [
    f(H1, 10) + f('01', 3) + f('1', 3) + f('Klinikum', 30) + f('Süd', 30) + f('Betriebsteil A', 30) + f('', 30),
    f(H1, 10) + f('01', 3) + f('2', 3) + f('Klinikum', 30) + f('Süd', 30) + f('Betriebsteil B', 30) + f('', 30),
    f(H2, 10) + f('02', 3) + f('1', 3) + f('Städtisches Krankenhaus', 30) + f('Musterstadt', 30) + f('', 30) + f('', 30),
])

K1, K2, K3, K4, K9 = '101000001', '102000002', '103000003', '104000004', '109000009'
short = {K1: 'AOK Rheinland/Hamburg', K2: 'BKK Beispiel', K3: 'Datenannahme Nord', K4: 'IKK Logisch', K9: ''}
kind = {K1: '01', K2: '02', K3: '03', K4: '04', K9: ''}
write('isd301/301/KTRANS.DAT', [
    f(K1, 10) + f('01', 3) + f('1', 2) + f('50679', 6) + f('Düsseldorf', 25) + f('Kasernenstraße 61', 30),
    f(K1, 10) + f('01', 3) + f('2', 2) + f('40001', 6) + f('Düsseldorf', 25) + f('100212', 30),
    f(K9, 10) + f('', 3) + f('1', 2) + f('40000', 6) + f('Ohne', 25) + f('Unbekannt 1', 30),
])
long_area = 'Datenaustausch §301 und Kostenzusagen, Rückfragen zu Rechnungen und Zahlungen aller Art'
write('isd301/301/KTRASP.DAT', [
    f(K1, 10) + f('01', 3) + f('1', 10) + f('0211 3', 15) + f('', 15) + f('Adam', 30) + f(long_area, 70),
    f(K1, 10) + f('01', 3) + f('2', 10) + f('0211 1', 15) + f('0211 2', 15) + f('Meier', 30) + f('Abrechnung', 70),
    f(K2, 10) + f('02', 3) + f('1', 10) + f('030 5', 15) + f('', 15) + f('Schulz', 30) + f('DTA', 70),
])
write('isd301/301/KTRDFU.DAT', [
    f(K1, 10) + f('01', 3) + f('1', 10) + f('1', 4) + f('AOK00001', 8) + f('0800', 5) + f('1600', 5) + f('1', 2)
    + f('ftp://dta.aok.example', 240),
    f(K1, 10) + f('01', 3) + f('2', 10) + f('2', 4) + f('AOK00002', 8) + f('', 5) + f('', 5) + f('5', 2)
    + f('mailto:dta@aok.example', 240),
    f(K9, 10) + f('', 3) + f('1', 10) + f('1', 4) + f('NOBODY', 8) + f('', 5) + f('', 5) + f('', 2) + f('x400', 240),
])
write('isd301/301/KTRSTA.DAT', [
    f(K1, 10) + f('01', 3) + f(short[K1], 30) + f('38825', 6) + d('01.01.2010') + d('') + f('1234567890', 11)
    + f('37050198', 9) + f('Sparkasse KölnBonn', 30) + f('AOK Rheinland', 30) + f('AOK Rheinland/Hamburg', 30)
    + f('Die Gesundheitskasse', 30) + f('', 30) + f('', 30),
    f(K2, 10) + f('02', 3) + f(short[K2], 30) + f('', 6) + d('01.07.2011') + d('30.06.2099') + f('', 11) + f('', 9)
    + f('', 30) + f('', 30) + f('', 30) + f('', 30) + f('', 30) + f('', 30),
    f(K3, 10) + f('03', 3) + f(short[K3], 30) + f('', 6) + d('') + d('') + f('', 11) + f('', 9)
    + f('', 30) * 6,
    f(K4, 10) + f('04', 3) + f(short[K4], 30) + f('', 6) + d('') + d('') + f('', 11) + f('', 9)
    + f('', 30) * 6,
])
write('isd301/301/KTRUEM.DAT', [
    f(K1, 10) + f('01', 3) + f('5', 2) + f('1', 3) + f('I8', 2) + f('00', 2),
    f(K3, 10) + f('03', 3) + f('1', 2) + f('2', 3) + f('I1', 2) + f('02', 2),
])
def vkg(ik, art, partner, legruppe='', abik='', datenart='', uemart='', lebld='', lebzk=''):
    return (f(ik, 10) + f(kind[ik], 3) + f(art, 3) + f(partner, 10) + f(legruppe, 2) + f(abik, 10) + f(datenart, 3)
            + f(uemart, 2) + f(lebld, 3) + f(lebzk, 3))
write('isd301/301/KTRVKG.DAT', [
    vkg(K1, '01', K2, datenart='07', uemart='01'),
    vkg(K2, '03', K4),
    vkg(K2, '01', K3),
    vkg(K3, '01', K4, lebld='05'),
    vkg(K4, '02', K3),
    vkg(K9, '01', K3),
])
def chain(names, a, b, c, e):
    return f(a, 10) + f(b, 10) + f(c, 10) + f(e, 10) + f(names[a], 30) + f(names[b], 30) + f(names[c], 30) + f(names[e], 30)
write('isd301/301/KTRIS301.DAT', [
    chain(short, K1, K2, K3, K4),
    chain(short, K2, K3, K3, K3),
    chain(short, K9, K3, K3, K3),
])

P1, P2, P3, P4 = '105000005', '106000006', '107000007', '108000008'
short302 = {P1: 'Ersatzkasse', P2: 'Annahme 302', P3: 'Gefiltert', P4: 'Erlaubt'}
kind302 = {P1: '01', P2: '03', P3: '03', P4: '03'}
write('isd301/302/KTRANS.DAT', [
    f(P1, 10) + f('01', 3) + f('2', 2) + f('20001', 6) + f('Hamburg', 25) + f('4711', 30),
    f(P2, 10) + f('03', 3) + f('1', 2) + f('20095', 6) + f('Hamburg', 25) + f('Alsterufer 5', 30),
])
write('isd301/302/KTRASP.DAT', [
    f(P1, 10) + f('01', 3) + f('1', 10) + f('040 1', 15) + f('040 2', 15) + f('Vogel', 30) + f('Datenannahme', 70),
])
write('isd301/302/KTRDFU.DAT', [
    f(P2, 10) + f('03', 3) + f('1', 10) + f('3', 4) + f('VDA00001', 8) + f('0700', 5) + f('1800', 5) + f('2', 2)
    + f('ftp://dta.vda.example', 240),
])
write('isd301/302/KTRUEM.DAT', [
    f(P4, 10) + f('03', 3) + f('2', 2) + f('3', 3) + f('I7', 2) + f('01', 2),
])
write('isd301/302/KTRSTA.DAT', [
    f(ik, 10) + f(kind302[ik], 3) + f(short302[ik], 30) + f('', 6) + d('') + d('') + f('', 11) + f('', 9) + f('', 30) * 6
    for ik in (P1, P2, P3, P4)
])
write('isd301/302/KTRVKG.DAT', [
    f(P1, 10) + f('01', 3) + f('01', 3) + f(P2, 10) + f('', 2) + f('', 10) + f('', 3) + f('', 2) + f('', 3) + f('', 3),
    f(P2, 10) + f('03', 3) + f('03', 3) + f(P3, 10) + f('', 2) + f('', 10) + f('', 3) + f('', 2) + f('07', 3) + f('', 3),
    f(P2, 10) + f('03', 3) + f('03', 3) + f(P4, 10) + f('', 2) + f('', 10) + f('', 3) + f('', 2) + f('99', 3) + f('', 3),
])
write('isd301/302/KTRIS302.DAT', [chain(short302, P1, P2, P4, P4)])
