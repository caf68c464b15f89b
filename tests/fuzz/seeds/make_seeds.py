#!/usr/bin/python3
"""Writes the small seed files of the office fuzz targets (run from this folder; Debian's
python3 with python3-openpyxl and python3-docx). The peer-made fixtures of tests/fixtures/office
are seeds too; copy them in beside these."""
import io
import zipfile

import docx
import openpyxl


def neis(path, sheet, header, rows):
    book = openpyxl.Workbook()
    ws = book.active
    ws.title = sheet
    ws.append(header)
    for row in rows:
        ws.append(row)
    book.save(path)


neis("neis/behaviour.xlsx", "행동특성및종합의견",
     ["영역 구분", "학년도", "학년", "반", "번호", "학생개인번호", "성명", "행동특성 및 종합의견"],
     [["행동특성및종합의견", "2026", "2", "2", str(n), "9999000%03d" % n, name, ""]
      for n, name in enumerate(["김가나", "이다라", "박마바"], 1)])
neis("neis/subject.xlsx", "과목별세부능력및특기사항",
     ["학년도", "학기", "학년", "학생개인번호", "과목", "과목코드", "반/번호", "성명",
      "학적변동\n구분", "세부능력 및 특기사항"],
     [["2026", "2", "2", "9999000101", "미적분Ⅰ", "0003000017", "1/1", "김가나", "재학", ""]])

book = openpyxl.Workbook()
ws = book.active
ws.append(["이름", "날짜", "비율", "식"])
ws.append(["강시율", openpyxl.utils.datetime.from_excel(40238), 1 / 3, "=1+2"])
ws["B2"].number_format = "yyyy-mm-dd"
ws["C2"].number_format = "0.00%"
book.create_sheet("둘째").append(["a", 1.5, True])
book.save("read_xlsx/dates_numbers.xlsx")

document = docx.Document()
document.add_paragraph("첫 문단\t탭 뒤")
table = document.add_table(rows=2, cols=2)
table.cell(0, 0).text = "칸 안의 글"
table.cell(1, 1).text = "둘째 칸"
document.add_paragraph("끝 문단")
document.save("read_docx/paragraphs_table.docx")

section = ('<?xml version="1.0" encoding="UTF-8"?>'
           '<hs:sec xmlns:hs="http://www.hancom.co.kr/hwpml/2011/section" '
           'xmlns:hp="http://www.hancom.co.kr/hwpml/2011/paragraph">'
           '<hp:p><hp:run><hp:t>첫 줄<hp:lineBreak/>둘째 줄</hp:t></hp:run></hp:p>'
           '<hp:p><hp:run><hp:t>이름<hp:tab/>강시율 &amp; &lt;표&gt;</hp:t></hp:run></hp:p>'
           '</hs:sec>')
with zipfile.ZipFile("read_hwpx/two_paragraphs.hwpx", "w") as z:
    z.writestr(zipfile.ZipInfo("mimetype"), "application/hwp+zip")
    z.writestr("Contents/content.hpf",
               '<?xml version="1.0"?><opf:package xmlns:opf="http://www.idpf.org/2007/opf/">'
               '<opf:spine><opf:itemref idref="section0"/></opf:spine></opf:package>')
    z.writestr("Contents/section0.xml", section, compress_type=zipfile.ZIP_DEFLATED)

with open("read_csv/quoted.csv", "wb") as f:
    f.write("\ufeff이름,메모\r\n강시율,\"쉼표, 그리고\n줄바꿈\"\r\n\"따옴표 \"\"안\"\"\",\r\n"
            .encode("utf-8"))
with open("read_csv/tabs.csv", "wb") as f:
    f.write("번호\t이름\t점수\n1\t김가나\t90\n2\t이다라\t\n".encode("utf-8"))
with open("read_csv/cp949.csv", "wb") as f:
    f.write("이름;반\n박마바;2\n".encode("cp949"))
