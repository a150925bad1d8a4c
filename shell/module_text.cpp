/*
 * Makes text showable by replacing characters that would not show with escapes, for the module's
 * bytes and for Unicode text. Both ways share IsHiddenCharacter: the Unicode way asks it for each
 * character, the byte way once per byte value while its table is built.
 */
#include "shell/module_text.h"

#include <QChar>
#include <QList>
#include <algorithm>
#include <array>
#include <cstdint>

#include "link/cp1251.h"

namespace tavro {

namespace {

QString UpperHex(uint value, int width) {
  return QString::number(value, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

// What each byte becomes on screen, worked out once from the converter and the hidden-character
// rule, so a flood of module text costs a table look-up per byte.
struct ByteForms {
  std::array<QString, 256> text;
  // Length of each form, kept apart so that the sizing pass need not touch the strings.
  std::array<uint8_t, 256> size;
};

ByteForms BuildByteForms() {
  ByteForms forms;
  for (int byte = 0; byte < 256; ++byte) {
    const char raw = static_cast<char>(byte);
    QString text = QString::fromUtf8(Cp1251ToUtf8(std::string_view(&raw, 1)));
    // A byte that converts to nothing counts as hidden too, so it still leaves a trace: byte 0x07
    // becomes "\x07", while CR, LF and TAB get their short forms below.
    bool hidden = text.isEmpty();
    for (char32_t code : text.toUcs4()) hidden = hidden || IsHiddenCharacter(code);
    switch (byte) {
      case '\r':
        text = QStringLiteral("\\r");
        break;
      case '\n':
        text = QStringLiteral("\\n");
        break;
      case '\t':
        text = QStringLiteral("\\t");
        break;
      case '\\':
        text = QStringLiteral("\\\\");
        break;
      default:
        if (hidden) text = QStringLiteral("\\x") + UpperHex(byte, 2);
    }
    forms.text[byte] = text;
    forms.size[byte] = static_cast<uint8_t>(text.size());
  }
  return forms;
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

void AppendModuleText(QString& out, std::string_view bytes) {
  // Built on the first call and only read afterwards.
  static const ByteForms forms = BuildByteForms();
  // Just one pair is dropped: "a", CR LF, CR LF comes out as the five characters "a\r\n".
  if (bytes.ends_with("\r\n")) bytes.remove_suffix(2);
  // The exact length is summed first so that out grows once; the loop below must write exactly
  // this many characters.
  qsizetype size = 0;
  for (unsigned char byte : bytes) size += forms.size[byte];
  qsizetype at = out.size();
  out.resize(at + size);
  // Taken after the resize, which may move the buffer.
  QChar* write = out.data() + at;
  for (unsigned char byte : bytes) {
    const QString& form = forms.text[byte];
    if (form.size() == 1) {
      *write++ = form.front();
    } else {
      write = std::copy(form.cbegin(), form.cend(), write);
    }
  }
}

QString ModuleTextForDisplay(std::string_view bytes) {
  QString out;
  AppendModuleText(out, bytes);
  return out;
}

}  // namespace tavro
