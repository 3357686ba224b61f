/*
 * Builds one download number's spreadsheet as SpreadsheetML, the XML workbook format that Excel
 * opens, and returns it as bytes. The workbook holds one worksheet named after the number. It has
 * a header row of four labels, then one row per item with its 1-based position, category, name and
 * MD5, every cell typed String.
 */
#include "server/spreadsheet.h"

#include <QRegularExpression>
#include <QXmlStreamWriter>

namespace {

constexpr QLatin1String SS_NAMESPACE("urn:schemas-microsoft-com:office:spreadsheet");
const int MAX_SHEET_NAME = 31;

// Each cell is nested Row > Cell > Data, with one end element per start. Every cell carries
// ss:Type String, so the position and the MD5 hex are stored as text too.
void writeRow(QXmlStreamWriter &writer, const QStringList &cells)
{
    writer.writeStartElement(QStringLiteral("Row"));
    for (const QString &cell : cells) {
        writer.writeStartElement(QStringLiteral("Cell"));
        writer.writeStartElement(QStringLiteral("Data"));
        writer.writeAttribute(QStringLiteral("ss:Type"), QStringLiteral("String"));
        writer.writeCharacters(cell);
        writer.writeEndElement();
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

// Sheet names are at most 31 characters, without []:*?/\ and not empty.
QString sheetName(const QString &no)
{
    // A character class of the six forbidden characters. Each match becomes one "_", so the length
    // is unchanged until truncation: "a/b" becomes "a_b".
    static const QRegularExpression forbidden(QStringLiteral("[\\[\\]:*?/\\\\]"));
    QString name = no;
    name.replace(forbidden, QStringLiteral("_"));
    name.truncate(MAX_SHEET_NAME);
    // Only an empty number gives an empty name here, since replacing never removes characters;
    // that case falls back to a fixed sheet name.
    return name.isEmpty() ? QStringLiteral("Sheet1") : name;
}

} // namespace

QByteArray numberSpreadsheet(const DownloadNumber &number)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeProcessingInstruction(QStringLiteral("mso-application"), QStringLiteral("progid=\"Excel.Sheet\""));
    // Elements in the default namespace, attributes with the ss prefix, the
    // way Excel itself writes the format.
    writer.writeStartElement(QStringLiteral("Workbook"));
    writer.writeAttribute(QStringLiteral("xmlns"), SS_NAMESPACE);
    writer.writeAttribute(QStringLiteral("xmlns:ss"), SS_NAMESPACE);
    writer.writeStartElement(QStringLiteral("Worksheet"));
    writer.writeAttribute(QStringLiteral("ss:Name"), sheetName(number.no));
    writer.writeStartElement(QStringLiteral("Table"));
    writeRow(writer, {QStringLiteral("序号"), QStringLiteral("分类"), QStringLiteral("菜名"), QStringLiteral("MD5")});
    for (int i = 0; i < number.items.size(); ++i) {
        const NumberItem &item = number.items.at(i);
        // Positions count from 1, so the first item's row reads "1".
        writeRow(writer, {QString::number(i + 1), item.category, item.name, item.md5});
    }
    writer.writeEndElement(); // Table
    writer.writeEndElement(); // Worksheet
    writer.writeEndElement(); // Workbook
    writer.writeEndDocument();
    return xml;
}
