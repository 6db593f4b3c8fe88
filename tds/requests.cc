/*
 * Parses the payloads of SQL batches and transaction manager requests. Each parser first steps
 * over ALL_HEADERS and then reads its own fields in wire order, with text turned from UTF-16 to
 * UTF-8.
 */
#include "tds/requests.h"

#include "tds/text_codec.h"

namespace vesk::tds {

void SkipAllHeaders(ByteReader& r) {
  const std::uint32_t total = r.U32();
  // The total includes its own four bytes: 22 skips 18 more. A total below 4 would wrap around in
  // the subtraction, so it is tested first.
  if (total < 4 || total - 4 > r.remaining()) throw ProtocolError("ALL_HEADERS of a wrong length");
  r.Skip(total - 4);
}

std::string ParseSqlBatch(const Bytes& payload) {
  ByteReader r(payload);
  SkipAllHeaders(r);
  const std::size_t size = r.remaining();
  const std::uint8_t* text = r.Take(size);
  return Utf16ToUtf8(text, size);
}

TransactionRequest ParseTransactionRequest(const Bytes& payload) {
  ByteReader r(payload);
  SkipAllHeaders(r);
  TransactionRequest t;
  const std::uint16_t type = r.U16();
  switch (type) {
    case 5: {  // TM_BEGIN_XACT: isolation level, then a name
      t.kind = TransactionRequest::Kind::kBegin;
      r.U8();
      const std::size_t chars = r.U8();
      const std::uint8_t* name = r.Take(chars * 2);
      t.name = Utf16ToUtf8(name, chars * 2);
      break;
    }
    case 7:  // TM_COMMIT_XACT
    case 8:  // TM_ROLLBACK_XACT
      // The enumerators equal the wire numbers, so the cast needs no table.
      t.kind = static_cast<TransactionRequest::Kind>(type);
      r.Skip(std::size_t{r.U8()} * 2);  // name
      // The flag may be absent; the next transaction's name is skipped.
      if (!r.done() && r.U8() != 0) {
        t.begin_next = true;
        r.U8();  // isolation level
        r.Skip(std::size_t{r.U8()} * 2);
      }
      break;
    default:
      throw ProtocolError("a transaction manager request this server does not serve");
  }
  return t;
}

}  // namespace vesk::tds
