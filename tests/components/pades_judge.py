"""An independent PAdES validator and signer for the tests: pyHanko, run from the folder that
VELLUMARK_JUDGES names (its pyhanko-* and certvalidator-* sources).

    pades_judge.py validate FILE ROOT [--level none|pades|pades-lta] [--password P] [--online]
    pades_judge.py sign IN OUT KEY CERT CA [--tsa URL] [--hash sha256] [--pkcs7] [--certify P]
                        [--field NAME] [--visible] [--ltv] [--lta] [--password P] [--force]
    pades_judge.py add-field IN OUT NAME [--lock all|include|exclude] [--lock-fields A,B]
                             [--lock-p P]
    pades_judge.py make-form IN OUT

`validate` prints one line a signature, in the document's order, of name=value words with the
error, if any, last; `sign` signs a new field,
or the empty field NAME when the document has it.
"""

import argparse
import glob
import os
import sys

judges = os.environ['VELLUMARK_JUDGES']
for pattern in ('pyhanko-*', 'certvalidator-*'):
    sys.path[:0] = sorted(glob.glob(os.path.join(judges, pattern)))

from pyhanko.keys import load_cert_from_pemder  # noqa: E402
from pyhanko.pdf_utils.incremental_writer import IncrementalPdfFileWriter  # noqa: E402
from pyhanko.pdf_utils.reader import PdfFileReader  # noqa: E402
from pyhanko.sign import fields, signers, timestamps  # noqa: E402
from pyhanko.sign.validation import (  # noqa: E402
    RevocationInfoValidationType,
    validate_pdf_ltv_signature,
    validate_pdf_signature,
    validate_pdf_timestamp,
)
from pyhanko_certvalidator import ValidationContext  # noqa: E402


VERDICT_KEYS = (
    'intact',
    'valid',
    'trusted',
    'bottom_line',
    'coverage',
    'modification_level',
    'docmdp_ok',
    'timestamped',
    'algorithm',
)


def level_name(level):
    return level.name if level is not None else None


def validate(args):
    root = load_cert_from_pemder(args.root)
    with open(args.file, 'rb') as f:
        reader = PdfFileReader(f, strict=False)
        if reader.encrypted:
            reader.decrypt(args.password.encode())

        # Revocation data is required, as the library requires it: from the document, or
        # --online from the responders.
        def context():
            # Offline, empty lists (not None) have it judge without answers instead of refusing.
            offline = {} if args.online else {'crls': [], 'ocsps': []}
            return ValidationContext(
                trust_roots=[root], allow_fetching=args.online, revocation_mode='hard-fail', **offline
            )

        for sig in reader.embedded_signatures:
            row = {'field': sig.field_name, 'kind': sig.sig_object_type[1:]}
            row.update(dict.fromkeys(VERDICT_KEYS, 'error'))
            try:
                if row['kind'] == 'DocTimeStamp':
                    status = validate_pdf_timestamp(sig, context())
                elif args.level == 'none':
                    status = validate_pdf_signature(sig, context(), context())
                else:
                    kind = {
                        'pades': RevocationInfoValidationType.PADES_LT,
                        'pades-lta': RevocationInfoValidationType.PADES_LTA,
                    }[args.level]
                    status = validate_pdf_ltv_signature(
                        sig, kind, validation_context_kwargs={'trust_roots': [root]}
                    )
                row.update(
                    intact=status.intact,
                    valid=status.valid,
                    trusted=status.trusted,
                    bottom_line=status.bottom_line,
                    coverage=level_name(status.coverage),
                    modification_level=level_name(status.modification_level),
                    docmdp_ok=getattr(status, 'docmdp_ok', None),
                    timestamped=getattr(status, 'timestamp_validity', None) is not None,
                    algorithm=sig.signer_info['signature_algorithm']['algorithm'].dotted,
                )
            except Exception as error:  # the verdict of a signature it cannot judge
                row.update(error=f'{type(error).__name__}: {error}')
            print(' '.join(f'{k}={v}' for k, v in row.items()), flush=True)


def sign(args):
    if args.force:
        # A change that the certification forbids, which pyHanko would not otherwise make.
        signers.PdfSigner._enforce_certification_constraints = lambda self, reader: None
    signer = signers.SimpleSigner.load(args.key, args.cert, ca_chain_files=(args.ca,))
    root = load_cert_from_pemder(args.root) if args.root else None
    with open(args.input, 'rb') as f:
        writer = IncrementalPdfFileWriter(f, strict=False)
        if writer.prev.encrypted:
            writer.encrypt(args.password.encode())
        existing = {name for name, _, _ in fields.enumerate_sig_fields(writer.prev)}
        spec = None
        if args.field not in existing:
            box = (50, 600, 250, 660) if args.visible else None
            spec = fields.SigFieldSpec(args.field, box=box)
        meta = signers.PdfSignatureMetadata(
            field_name=args.field,
            md_algorithm=args.hash,
            subfilter=(
                fields.SigSeedSubFilter.ADOBE_PKCS7_DETACHED
                if args.pkcs7
                else fields.SigSeedSubFilter.PADES
            ),
            certify=args.certify is not None,
            docmdp_permissions=fields.MDPPerm(args.certify or 2),
            embed_validation_info=args.ltv or args.lta,
            use_pades_lta=args.lta,
            validation_context=(
                ValidationContext(trust_roots=[root], allow_fetching=True) if root else None
            ),
        )
        stamper = timestamps.HTTPTimeStamper(args.tsa) if args.tsa else None
        output = signers.sign_pdf(
            writer, meta, signer=signer, timestamper=stamper, new_field_spec=spec
        )
    with open(args.output, 'wb') as f:
        f.write(output.getbuffer())


def add_field(args):
    with open(args.input, 'rb') as f:
        writer = IncrementalPdfFileWriter(f, strict=False)
        lock = None
        if args.lock:
            action = fields.FieldMDPAction[args.lock.upper()]
            names = args.lock_fields.split(',') if args.lock_fields else None
            lock = fields.FieldMDPSpec(action, names)
        spec = fields.SigFieldSpec(
            args.name,
            box=(300, 600, 500, 660),
            field_mdp_spec=lock,
            doc_mdp_update_value=fields.MDPPerm(args.lock_p) if args.lock_p else None,
        )
        fields.append_signature_field(writer, spec)
        with open(args.output, 'wb') as out:
            writer.write(out)


def make_form(args):
    """A text field, a check box and a combo box, each with its appearances in objects of their
    own, on the first page."""
    from pyhanko.pdf_utils import generic
    from pyhanko.pdf_utils.content import RawContent

    n = generic.NameObject
    with open(args.input, 'rb') as f:
        writer = IncrementalPdfFileWriter(f, strict=False)
        page_ref = writer.root['/Pages']['/Kids'].raw_get(0)
        page = page_ref.get_object()
        helv = writer.add_object(
            generic.DictionaryObject(
                {
                    n('/Type'): n('/Font'),
                    n('/Subtype'): n('/Type1'),
                    n('/BaseFont'): n('/Helvetica'),
                    n('/Encoding'): n('/WinAnsiEncoding'),
                }
            )
        )
        font_resources = generic.DictionaryObject(
            {n('/Font'): generic.DictionaryObject({n('/Helv'): helv})}
        )

        def appearance(content, width=150, height=20):
            stream = generic.StreamObject(
                {
                    n('/Type'): n('/XObject'),
                    n('/Subtype'): n('/Form'),
                    n('/BBox'): generic.ArrayObject(map(generic.NumberObject, (0, 0, width, height))),
                    n('/Resources'): font_resources,
                },
                stream_data=content,
            )
            return writer.add_object(stream)

        def widget(name, y, entries):
            field = generic.DictionaryObject(
                {
                    n('/Type'): n('/Annot'),
                    n('/Subtype'): n('/Widget'),
                    n('/T'): generic.TextStringObject(name),
                    n('/F'): generic.NumberObject(4),
                    n('/P'): page_ref,
                    n('/DA'): generic.TextStringObject('/Helv 10 Tf 0 g'),
                    n('/Rect'): generic.ArrayObject(map(generic.NumberObject, (50, y, 200, y + 20))),
                }
            )
            field.update(entries)
            return writer.add_object(field)

        states = writer.add_object(
            generic.DictionaryObject(
                {
                    n('/Yes'): appearance(b'q BT /Helv 12 Tf 4 4 Td (X) Tj ET Q', 20, 20),
                    n('/Off'): appearance(b'', 20, 20),
                }
            )
        )
        fields_list = [
            widget(
                'Name',
                500,
                {
                    n('/FT'): n('/Tx'),
                    n('/V'): generic.TextStringObject(''),
                    n('/AP'): generic.DictionaryObject({n('/N'): appearance(b'/Tx BMC EMC')}),
                },
            ),
            widget(
                'Agreed',
                460,
                {
                    n('/FT'): n('/Btn'),
                    n('/V'): n('/Off'),
                    n('/AS'): n('/Off'),
                    n('/AP'): generic.DictionaryObject({n('/N'): states}),
                },
            ),
            widget(
                'City',
                420,
                {
                    n('/FT'): n('/Ch'),
                    n('/Ff'): generic.NumberObject(1 << 17),
                    n('/Opt'): generic.ArrayObject(
                        generic.TextStringObject(city) for city in ('Lyon', 'Oslo', 'Quito')
                    ),
                    n('/V'): generic.TextStringObject('Lyon'),
                    n('/AP'): generic.DictionaryObject(
                        {
                            n('/N'): appearance(
                                b'/Tx BMC q BT /Helv 10 Tf 2 6 Td (Lyon) Tj ET Q EMC'
                            )
                        }
                    ),
                },
            ),
        ]
        annots = page.get('/Annots', generic.ArrayObject())
        annots.extend(fields_list)
        page[n('/Annots')] = annots
        writer.update_container(page)
        writer.root[n('/AcroForm')] = generic.DictionaryObject(
            {
                n('/Fields'): generic.ArrayObject(fields_list),
                n('/DR'): font_resources,
                n('/DA'): generic.TextStringObject('/Helv 10 Tf 0 g'),
            }
        )
        writer.update_root()
        with open(args.output, 'wb') as out:
            writer.write(out)


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest='command', required=True)
    v = commands.add_parser('validate')
    v.add_argument('file')
    v.add_argument('root')
    v.add_argument('--level', default='none')
    v.add_argument('--password', default='')
    v.add_argument('--online', action='store_true')
    s = commands.add_parser('sign')
    for name in ('input', 'output', 'key', 'cert', 'ca'):
        s.add_argument(name)
    s.add_argument('--root')
    s.add_argument('--tsa')
    s.add_argument('--hash', default='sha256')
    s.add_argument('--pkcs7', action='store_true')
    s.add_argument('--certify', type=int)
    s.add_argument('--field', default='Signature1')
    s.add_argument('--visible', action='store_true')
    s.add_argument('--ltv', action='store_true')
    s.add_argument('--lta', action='store_true')
    s.add_argument('--password', default='')
    s.add_argument('--force', action='store_true')
    a = commands.add_parser('add-field')
    a.add_argument('input')
    a.add_argument('output')
    a.add_argument('name')
    a.add_argument('--lock', choices=('all', 'include', 'exclude'))
    a.add_argument('--lock-fields', default='')
    a.add_argument('--lock-p', type=int)
    m = commands.add_parser('make-form')
    m.add_argument('input')
    m.add_argument('output')
    args = parser.parse_args()
    commands = {'validate': validate, 'sign': sign, 'add-field': add_field, 'make-form': make_form}
    commands[args.command](args)


if __name__ == '__main__':
    main()
