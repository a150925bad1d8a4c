#include "shell/module_text.h"

#include <QChar>
#include <QList>
#include <array>

#include "bridge/cp1251.h"

namespace tavro {

namespace {

QString UpperHex(uint value, int width) {
  return QString::number(value, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

// What each byte becomes on screen, worked out once from the converter and the hidden-character
// rule, so a flood of module text costs a table look-up per byte.
std::array<QString, 256> BuildByteTable() {
  std::array<QString, 256> table;
  for (int byte = 0; byte < 256; ++byte) {
    const char raw = static_cast<char>(byte);
    QString text = QString::fromUtf8(Cp1251ToUtf8(std::string_view(&raw, 1)));
    bool hidden = text.isEmpty();
    for (char32_t code : text.toUcs4()) hidden = hidden || IsHiddenCharacter(code);
    switch (byte) {
      case '\r':
        table[byte] = QStringLiteral("\\r");
        break;
      case '\n':
        table[byte] = QStringLiteral("\\n");
        break;
      case '\t':
        table[byte] = QStringLiteral("\\t");
        break;
      case '\\':
        table[byte] = QStringLiteral("\\\\");
        break;
      default:
        table[byte] = hidden ? QStringLiteral("\\x") + UpperHex(byte, 2) : text;
    }
  }
  return table;
}

}  // namespace

bool IsHiddenCharacter(char32_t code) {
  if (code == 0xFFFD) return true;  // stands for a byte that had no character
  switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      return false;
  }
}

QString EscapeHiddenCharacters(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (char32_t code : text.toUcs4()) {
    if (code == U'\\') {
      out += QStringLiteral("\\\\");
    } else if (IsHiddenCharacter(code)) {
      out += QStringLiteral("\\u{") + UpperHex(code, 4) + QLatin1Char('}');
    } else {
      out += QString::fromUcs4(&code, 1);
    }
  }
  return out;
}

QString ModuleTextForDisplay(std::string_view bytes) {
  static const std::array<QString, 256> table = BuildByteTable();
  if (bytes.ends_with("\r\n")) bytes.remove_suffix(2);
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (unsigned char byte : bytes) out += table[byte];
  return out;
}

}  // namespace tavro
