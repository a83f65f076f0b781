// RFC 5322 addresses: display names, mailboxes, groups and address lists, and their grammars.
#pragma once

#include "mime/addresses/rfc5322_DisplayName.h"
#include "mime/addresses/rfc5322_MailBox.h"
#include "mime/addresses/rfc5322_MailGroup.h"
#include "mime/addresses/rfc5322_chars.h"
#include "mime/addresses/rfc5322_objects.h"
