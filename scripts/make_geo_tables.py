#!/usr/bin/python3
"""Generates the geodetic tables of the geo library from PROJ's EPSG database.

    /usr/bin/python3 scripts/make_geo_tables.py [--db /usr/share/proj/proj.db] [--out geo/data]
                                               [--cpp geo/geostateplanetables.cpp]

Reads proj.db (Debian package proj-data) with sqlite3 and writes
  gcs.csv     geographic 2D coordinate systems on the Greenwich meridian: code,name,datum_code,datum_name,
              prime_meridian_code,uom_code,ellipsoid_code,deprecated
  pcs.csv     projected coordinate systems: code,name,uom_code,source_geogcs_code,
              coord_op_code,coord_op_method_code,show_crs,deprecated,coord_sys_code,
              then per parameter (code of the first one in column 10) the value,
              its unit and the code of the next parameter
  vertcs.csv  vertical coordinate systems: code,name,datum_code,datum_name,uom_code,deprecated
and the C++ source with the numbers of the state-plane zone tables and the
state-plane (FIPS) zone numbers of the NAD83 zones.

Units are normalised so that the reader needs only these codes: lengths in
9001 (metre), 9002 (foot) or 9003 (US survey foot), other lengths converted to
metres; angles in 9102 (degree), 9105 (grad) or 9110 (sexagesimal DDD.MMSSsss),
9122 written as 9102, other angles converted to degrees; scales in 9201.
"""

import argparse
import math
import os
import re
import sqlite3
import sys

LENGTH_UNITS = {"9001", "9002", "9003"}
ANGLE_UNITS = {"9102", "9105", "9110"}
SURVEY_FOOT = 0.3048006096012
GREENWICH = 8901

# State-plane zones (name, EPSG projected CRS code), in table order.
SP83_LCC = """AK_10 26940, AR_N 26951, AR_S 26952, CA_I 26941, CA_II 26942, CA_III 26943, CA_IV 26944, CA_V 26945,
CA_VI 26946, CO_N 26953, CO_C 26954, CO_S 26955, CT 26956, FL_N 26960, IA_N 26975, IA_S 26976, KS_N 26977,
KS_S 26978, KY_N 2205, KY_S 26980, LA_N 26981, LA_S 26982, MD 26985, MA_M 26986, MA_I 26987, MI_N 26988,
MI_C 26989, MI_S 26990, MN_N 26991, MN_C 26992, MN_S 26993, MT 32100, NE 32104, NY_LI 32118, NC 32119,
ND_N 32120, ND_S 32121, OH_N 32122, OH_S 32123, OK_N 32124, OK_S 32125, OR_N 32126, OR_S 32127, PA_N 32128,
PA_S 32129, PR 32161, SC 32133, SD_N 32134, SD_S 32135, TN 32136, TX_N 32137, TX_NC 32138, TX_C 32139,
TX_SC 32140, TX_S 32141, UT_N 32142, UT_C 32143, UT_S 32144, VA_N 32146, VA_S 32147, WA_N 32148, WA_S 32149,
WV_N 32150, WV_S 32151, WI_N 32152, WI_C 32153, WI_S 32154"""
SP83_TM = """AL_E 26929, AL_W 26930, AK_2 26932, AK_3 26933, AK_4 26934, AK_5 26935, AK_6 26936, AK_7 26937,
AK_8 26938, AK_9 26939, AZ_E 26948, AZ_C 26949, AZ_W 26950, DE 26957, FL_E 26958, FL_W 26959, GA_E 26966,
GA_W 26967, HI_1 26961, HI_2 26962, HI_3 26963, HI_4 26964, HI_5 26965, ID_E 26968, ID_C 26969, ID_W 26970,
IL_E 26971, IL_W 26972, IN_E 26973, IN_W 26974, ME_E 26983, ME_W 26984, MS_E 26994, MS_W 26995, MO_E 26996,
MO_C 26997, MO_W 26998, NV_E 32107, NV_C 32108, NV_W 32109, NH 32110, NJ 32111, NM_E 32112, NM_C 32113,
NM_W 32114, NY_E 32115, NY_C 32116, NY_W 32117, RI 32130, VT 32145, WY_E 32155, WY_EC 32156, WY_WC 32157,
WY_W 32158"""
SP27_LCC = """AK_10 26740, AR_N 26751, AR_S 26752, CA_I 26741, CA_II 26742, CA_III 26743, CA_IV 26744, CA_V 26745,
CA_VI 26746, CA_VII 26747, CO_N 26753, CO_C 26754, CO_S 26755, CT 26756, FL_N 26760, IA_N 26775, IA_S 26776,
KS_N 26777, KS_S 26778, KY_N 26779, KY_S 26780, LA_N 26781, LA_S 26782, MD 26785, MA_M 26786, MA_I 26787,
MI_N 26788, MI_C 26789, MI_S 26790, MN_N 26791, MN_C 26792, MN_S 26793, MT_N 32001, MT_C 32002, MT_S 32003,
NE_N 32005, NE_S 32006, NY_LI 32018, NC 32019, ND_N 32020, ND_S 32021, OH_N 32022, OH_S 32023, OK_N 32024,
OK_S 32025, OR_N 32026, OR_S 32027, PA_N 32028, PA_S 32029, PR 32059, St.Croix 32060, SC_N 32031, SC_S 32033,
SD_N 32034, SD_S 32035, TN 2204, TX_N 32037, TX_NC 32038, TX_C 32039, TX_SC 32040, TX_S 32041, UT_N 32042,
UT_C 32043, UT_S 32044, VA_N 32046, VA_S 32047, WA_N 32048, WA_S 32049, WV_N 32050, WV_S 32051, WI_N 32052,
WI_C 32053, WI_S 32054"""
SP27_TM = """AL_E 26729, AL_W 26730, AK_2 26732, AK_3 26733, AK_4 26734, AK_5 26735, AK_6 26736, AK_7 26737,
AK_8 26738, AK_9 26739, AZ_E 26748, AZ_C 26749, AZ_W 26750, DE 26757, FL_E 26758, FL_W 26759, GA_E 26766,
GA_W 26767, HI_1 26761, HI_2 26762, HI_3 26763, HI_4 26764, HI_5 26765, ID_E 26768, ID_C 26769, ID_W 26770,
IL_E 26771, IL_W 26772, IN_E 26773, IN_W 26774, ME_E 26783, ME_W 26784, MS_E 26794, MS_W 26795, MO_E 26796,
MO_C 26797, MO_W 26798, NV_E 32007, NV_C 32008, NV_W 32009, NH 32010, NJ 32011, NM_E 32012, NM_C 32013,
NM_W 32014, NY_E 32015, NY_C 32016, NY_W 32017, RI 32030, VT 32045, WY_E 32055, WY_EC 32056, WY_WC 32057,
WY_W 32058"""


def zones(text):
    out = []
    for item in text.replace("\n", " ").split(","):
        name, code = item.split()
        out.append((name, int(code)))
    return out


def sexagesimal_to_degrees(value):
    sign = -1.0 if value < 0 else 1.0
    v = abs(value)
    d = math.floor(v)
    mm = math.floor((v - d) * 1e7 + 0.5) * 1e-5
    m = math.floor(mm)
    s = math.floor((mm - m) * 1e7 + 0.5) * 1e-5
    return sign * (d + m / 60.0 + s / 3600.0)


class Db:
    def __init__(self, path):
        self.con = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
        self.uom = {}
        for auth, code, name, typ, factor in self.con.execute(
                "select auth_name, code, name, type, conv_factor from unit_of_measure"):
            self.uom[(auth, str(code))] = (typ, factor)

    def metadata(self, key):
        row = self.con.execute("select value from metadata where key = ?", (key,)).fetchone()
        return row[0] if row else "unknown"

    def axis_unit(self, cs_auth, cs_code):
        row = self.con.execute(
            "select uom_auth_name, uom_code from axis where coordinate_system_auth_name = ? and "
            "coordinate_system_code = ? order by coordinate_system_order limit 1", (cs_auth, cs_code)).fetchone()
        if not row or row[0] != "EPSG":
            return None
        return str(row[1])

    def normalised(self, value, uom_auth, uom_code):
        """(value, unit code) in the units the reader knows, or None."""
        if value is None:
            return None
        code = str(uom_code)
        if uom_auth != "EPSG":
            return None
        if code in LENGTH_UNITS or code in ANGLE_UNITS or code == "9201":
            return (float(value), code)
        if code == "9122":
            return (float(value), "9102")
        typ, factor = self.uom.get((uom_auth, code), (None, None))
        if factor is None:
            return None
        if typ == "length":
            return (float(value) * factor, "9001")
        if typ == "angle":
            return (float(value) * factor * 180.0 / math.pi, "9102")
        if typ == "scale":
            return (float(value) * factor, "9201")
        return None

    def conversion(self, auth, code):
        """(method code, [(param code, value, unit)]) of a conversion, or None."""
        row = self.con.execute("select * from conversion_table where auth_name = ? and code = ?",
                               (auth, code)).fetchone()
        if row is None:
            return None
        cols = [d[0] for d in self.con.execute("select * from conversion_table limit 0").description]
        r = dict(zip(cols, row))
        if r["method_auth_name"] != "EPSG":
            return None
        params = []
        for i in range(1, 8):
            pcode = r.get("param%d_code" % i)
            if pcode is None:
                break
            n = self.normalised(r["param%d_value" % i], r["param%d_uom_auth_name" % i], r["param%d_uom_code" % i])
            if n is None:
                return None
            params.append((str(pcode), n[0], n[1]))
        return (str(r["method_code"]), params)


def number(value):
    text = repr(float(value))
    if text.endswith(".0"):
        text = text[:-2]
    return text


def name_column(name):
    name = name.replace('"', "'")
    if "," in name:
        return '"%s"' % name
    return name


def massage(name):
    return re.sub(r"[^A-Za-z0-9]+", "_", name).strip("_")


def int_or_zero(value):
    try:
        return int(value)
    except (TypeError, ValueError):
        return 0


def write_gcs(db, path):
    rows = db.con.execute(
        "select g.code, g.name, d.code, d.name, d.prime_meridian_code, d.ellipsoid_code, g.deprecated, "
        "g.coordinate_system_auth_name, g.coordinate_system_code from geodetic_crs g join geodetic_datum d "
        "on d.auth_name = g.datum_auth_name and d.code = g.datum_code "
        "where g.auth_name = 'EPSG' and g.type = 'geographic 2D' and d.auth_name = 'EPSG'").fetchall()
    # the converter measures longitudes from Greenwich only: systems on another
    # prime meridian are left out, so that their codes fail instead of giving
    # longitudes off by the meridian's offset
    rows = [r for r in rows if int_or_zero(r[4]) == GREENWICH]
    rows.sort(key=lambda r: int_or_zero(r[0]))
    with open(path, "w", newline="\n") as f:
        f.write("code,name,datum_code,datum_name,prime_meridian_code,uom_code,ellipsoid_code,deprecated\n")
        for code, name, dcode, dname, pm, ell, dep, cs_auth, cs_code in rows:
            uom = db.axis_unit(cs_auth, cs_code) or "0"
            f.write("%d,%s,%d,%s,%d,%s,%d,%d\n" % (int(code), name_column(name), int(dcode), massage(dname),
                                                 int_or_zero(pm), uom, int_or_zero(ell), dep))
    return len(rows)


# ESRI-only state-plane codes that the NAD27 zone tables need (not in EPSG).
ESRI_CODES = ["26761", "26762", "26763", "26764", "26765", "26788", "26789", "26790", "32059", "32060"]
# Deprecated EPSG state-plane codes that the NAD27 zone tables name; their EPSG
# definitions carry errors (false northing, parallels) that the replacement
# codes correct, so their rows get the replacement's conversion.
CORRECTED_CODES = {"26747": "26799", "32018": "4456", "32029": "4455"}


def conversion_of(db, code):
    """(conversion auth, code) of a projected CRS, through the replacement of a corrected code."""
    code = CORRECTED_CODES.get(str(code), str(code))
    for auth in ("EPSG", "ESRI"):
        row = db.con.execute("select conversion_auth_name, conversion_code from projected_crs where auth_name = ? "
                             "and code = ?", (auth, code)).fetchone()
        if row:
            return row
    return None


def projected_rows(db):
    rows = db.con.execute(
        "select auth_name, code, name, coordinate_system_auth_name, coordinate_system_code, geodetic_crs_auth_name, "
        "geodetic_crs_code, conversion_auth_name, conversion_code, deprecated from projected_crs "
        "where (auth_name = 'EPSG' or (auth_name = 'ESRI' and code in (%s))) and text_definition is null"
        % ",".join("'%s'" % c for c in ESRI_CODES)).fetchall()
    out = []
    for auth, code, name, cs_auth, cs_code, g_auth, g_code, c_auth, c_code, dep in rows:
        if g_auth != "EPSG":
            continue
        uom = db.axis_unit(cs_auth, cs_code)
        if str(code) in CORRECTED_CODES:
            c_auth, c_code = conversion_of(db, code)
        conv = db.conversion(c_auth, c_code)
        out.append((int(code), name, uom, int(g_code), int_or_zero(c_code) if c_auth in ("EPSG", "ESRI") else 0,
                    conv, dep, int_or_zero(cs_code)))
    out.sort(key=lambda r: r[0])
    return out


def write_pcs(db, path):
    rows = projected_rows(db)
    with open(path, "w", newline="\n") as f:
        head = "code,name,uom_code,source_geogcs_code,coord_op_code,coord_op_method_code,show_crs,deprecated,coord_sys_code"
        for i in range(1, 8):
            head += ",parameter_code_%d,parameter_value_%d,parameter_uom_%d" % (i, i, i)
        f.write(head + "\n")
        for code, name, uom, gcs, conv_code, conv, dep, cs_code in rows:
            method = int(conv[0]) if conv else 0
            params = conv[1] if conv else []
            line = "%d,%s,%s,%d,%d,%d,1,%d,%d" % (code, name_column(name), uom or "0", gcs, conv_code, method, dep, cs_code)
            cells = []
            for pcode, value, unit in params:
                cells += [pcode, number(value), unit]
            cells += [""] * (21 - len(cells))
            # column 10 holds the first parameter code; each value is followed by its unit
            # and the code of the next parameter
            line += "," + ",".join(cells)
            f.write(line + "\n")
    return len(rows)


def write_vertcs(db, path):
    rows = db.con.execute(
        "select v.code, v.name, v.datum_code, d.name, v.coordinate_system_auth_name, v.coordinate_system_code, "
        "v.deprecated from vertical_crs v join vertical_datum d on d.auth_name = v.datum_auth_name and "
        "d.code = v.datum_code where v.auth_name = 'EPSG'").fetchall()
    rows.sort(key=lambda r: int_or_zero(r[0]))
    with open(path, "w", newline="\n") as f:
        f.write("code,name,datum_code,datum_name,uom_code,deprecated\n")
        for code, name, dcode, dname, cs_auth, cs_code, dep in rows:
            uom = db.axis_unit(cs_auth, cs_code) or "0"
            f.write("%d,%s,%d,%s,%s,%d\n" % (int(code), name_column(name), int_or_zero(dcode),
                                            dname.replace(",", " ").replace('"', "'"), uom, dep))
    return len(rows)


def to_meter(value, unit):
    return {"9001": 1.0, "9002": 0.3048, "9003": SURVEY_FOOT}[unit] * value


def to_degree(value, unit):
    if unit == "9110":
        return sexagesimal_to_degrees(value)
    if unit == "9105":
        return value * 0.9
    return value


def zone_numbers(db, code, tm):
    row = conversion_of(db, code)
    if not row:
        raise SystemExit("state-plane code %d not in the database" % code)
    method, params = db.conversion(row[0], row[1])
    p = {c: (v, u) for c, v, u in params}
    if tm:
        if method != "9807":
            raise SystemExit("state-plane code %d is not transverse Mercator (%s)" % (code, method))
        keys = [("8806", "L"), ("8807", "L"), ("8801", "A"), ("8802", "A"), ("8805", "S")]
    else:
        if method != "9802":
            raise SystemExit("state-plane code %d is not Lambert 2SP (%s)" % (code, method))
        keys = [("8826", "L"), ("8827", "L"), ("8821", "A"), ("8822", "A"), ("8823", "A"), ("8824", "A")]
    out = []
    for k, kind in keys:
        v, u = p[k]
        if kind == "L":
            out.append(to_meter(v, u))
        elif kind == "A":
            out.append(to_degree(v, u))
        else:
            out.append(v)
    if not tm:
        # the listings give the southern standard parallel first
        out[4:6] = sorted(out[4:6])
    return out


def fmt_row(values, nad83):
    texts = []
    for i, v in enumerate(values):
        if i < 2:
            texts.append("%.10g" % v)
        elif nad83:
            texts.append("%.10g" % round(v, 6))
        else:
            texts.append("%.8g" % v)
    return ", ".join(texts)


def fips_number(db, code):
    rows = db.con.execute("select alt_name from alias_name where table_name = 'projected_crs' and auth_name = 'EPSG' "
                          "and code = ?", (str(code),)).fetchall()
    for (alt,) in rows:
        m = re.search(r"_FIPS_(\d+)", alt)
        if m:
            return int(m.group(1))
    raise SystemExit("no state-plane zone number for code %d" % code)


def write_cpp(db, path, provenance):
    tables = [("state_plane_lcc_nad83_list", "StatePlaneLCC", SP83_LCC, False, True),
              ("state_plane_tm_nad83_list", "StatePlaneTM", SP83_TM, True, True),
              ("state_plane_lcc_nad27_list", "StatePlaneLCC", SP27_LCC, False, False),
              ("state_plane_tm_nad27_list", "StatePlaneTM", SP27_TM, True, False)]
    with open(path, "w", newline="\n") as f:
        f.write("// State-plane zone tables and the state-plane (FIPS) zone numbers of the NAD83 zones.\n")
        f.write("// Generated by scripts/make_geo_tables.py from %s; do not edit.\n" % provenance)
        f.write("// Lengths in meters (NAD27 survey feet converted with 0.3048006096012), angles in decimal degrees.\n\n")
        f.write('#include "geo/geotables.hpp"\n\n')
        for var, typ, text, tm, nad83 in tables:
            f.write("const %s %s[] =\n{\n" % (typ, var))
            for name, code in zones(text):
                f.write('  { %d, "%s", %s },\n' % (code, name, fmt_row(zone_numbers(db, code, tm), nad83)))
            f.write("  { -1, 0, %s }\n};\n\n" % ", ".join(["-1"] * (5 if tm else 6)))
        f.write("const StatePlaneFIPS state_plane_fips_nad83_list[] =\n{\n")
        codes = sorted([c for _, c in zones(SP83_LCC)] + [c for _, c in zones(SP83_TM)])
        for code in codes:
            f.write("  { %d, %d },\n" % (code, fips_number(db, code)))
        f.write("  { -1, -1 }\n};\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--db", default="/usr/share/proj/proj.db")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap.add_argument("--out", default=os.path.join(root, "geo", "data"))
    ap.add_argument("--cpp", default=os.path.join(root, "geo", "geostateplanetables.cpp"))
    args = ap.parse_args()
    db = Db(args.db)
    provenance = "EPSG dataset %s (%s) in proj.db of PROJ %s, proj-data %s" % (
        db.metadata("EPSG.VERSION"), db.metadata("EPSG.DATE"), db.metadata("PROJ.VERSION"),
        db.metadata("PROJ_DATA.VERSION"))
    os.makedirs(args.out, exist_ok=True)
    n_gcs = write_gcs(db, os.path.join(args.out, "gcs.csv"))
    n_pcs = write_pcs(db, os.path.join(args.out, "pcs.csv"))
    n_vert = write_vertcs(db, os.path.join(args.out, "vertcs.csv"))
    with open(os.path.join(args.out, "PROVENANCE"), "w", newline="\n") as f:
        f.write("gcs.csv, pcs.csv and vertcs.csv were generated by scripts/make_geo_tables.py from the\n")
        f.write("%s.\n" % provenance)
        f.write("pcs.csv also holds the ESRI-authority rows %s of the same database.\n" % ", ".join(ESRI_CODES))
        f.write("The deprecated state-plane rows %s carry the conversions of their replacements %s.\n" % (
            ", ".join(CORRECTED_CODES.keys()), ", ".join(CORRECTED_CODES.values())))
        f.write("gcs.csv holds only systems whose prime meridian is Greenwich (8901).\n")
        f.write("Rows: gcs.csv %d, pcs.csv %d, vertcs.csv %d.\n\n" % (n_gcs, n_pcs, n_vert))
        f.write("The tables contain data derived from the EPSG Geodetic Parameter Dataset, which is owned by the\n")
        f.write("International Association of Oil & Gas Producers (IOGP) and used under the EPSG Dataset terms of\n")
        f.write("use (https://epsg.org/terms-of-use.html). The derived data are not the complete EPSG Dataset and\n")
        f.write("have been transformed (units normalised, datum names with underscores).\n")
    write_cpp(db, args.cpp, provenance)
    print("gcs.csv %d rows, pcs.csv %d rows, vertcs.csv %d rows; %s" % (n_gcs, n_pcs, n_vert, provenance))


if __name__ == "__main__":
    sys.exit(main())
