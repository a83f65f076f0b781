// Header and parameter names the library reads and writes. Lookups ignore ASCII case, so the
// case here only matters for what is written.
#pragma once

// Each accessor returns a string literal, so the pointer is valid for the whole run and must be
// neither freed nor written.
class CMimeConst {
public:
    static const char* From() { return "From"; }
    static const char* Sender() { return "Sender"; }
    static const char* ReplyTo() { return "Reply-To"; }
    static const char* To() { return "To"; }
    static const char* Cc() { return "Cc"; }
    static const char* Bcc() { return "Bcc"; }
    static const char* ResentFrom() { return "Resent-From"; }
    static const char* ResentReplyTo() { return "Resent-Reply-To"; }
    static const char* ResentTo() { return "Resent-To"; }
    static const char* ResentCc() { return "Resent-Cc"; }
    static const char* ResentBcc() { return "Resent-Bcc"; }
    static const char* DeliveredTo() { return "Delivered-To"; }
    static const char* Subject() { return "Subject"; }
    static const char* ListId() { return "List-Id"; }
    // These four name the MIME fields of an entity, while the ones above are message header
    // fields.
    static const char* ContentType() { return "Content-Type"; }
    static const char* ContentDisposition() { return "Content-Disposition"; }
    static const char* TransferEncoding() { return "Content-Transfer-Encoding"; }
    static const char* ContentID() { return "Content-ID"; }
    // The last four are parameter names, written in lower case inside Content-Type and
    // Content-Disposition values.
    static const char* Charset() { return "charset"; }
    static const char* Name() { return "name"; }
    static const char* Filename() { return "filename"; }
    static const char* Boundary() { return "boundary"; }
};
