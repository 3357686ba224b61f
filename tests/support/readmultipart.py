#!/usr/bin/python3
# Reads a multipart/form-data body (standard input) as a standard parser does,
# for tests that must not judge the program's forms with the program's own
# parser. Argument: the request's Content-Type header. Prints one JSON object,
# {"parts": [{"name", "filename" (absent when the part has none),
# "content_type", "value"}]}, every text Base64 of its bytes as read; on a
# malformed body prints the parser's reason on standard error and exits 1.
#
# The parser is Debian's python3-multipart, the form parser of Python web
# frameworks, rather than the standard library's email parser: it stops with
# an error at the first malformed byte of a part's structure (a CR not
# followed by LF, a header name with other than letters and '-', no
# delimiter where one must be), where the email parser carries on and files a
# "defect"; and it reads a quoted file name as browsers write it (a '\' is
# kept), where the email parser takes '\x' as a quoted-pair and drops the '\'.
# A bare LF inside a header line it keeps in the value, so such a name reads
# back with its LF and not as it was meant to be written.

import base64
import json
import sys

from multipart.multipart import MultipartParseError, MultipartParser, parse_options_header


def text(value):
    return base64.b64encode(value).decode('ascii')


def fail(reason):
    sys.stderr.write(reason + '\n')
    sys.exit(1)


def main():
    if len(sys.argv) != 2:
        fail('usage: readmultipart.py CONTENT-TYPE < body')
    content_type, options = parse_options_header(sys.argv[1].encode('latin-1'))
    if content_type != b'multipart/form-data' or not options.get(b'boundary'):
        fail('not multipart/form-data with a boundary: ' + sys.argv[1])

    parts = []
    header = {'field': b'', 'value': b''}
    ended = []

    def on_part_begin():
        parts.append({'headers': [], 'data': []})

    def on_header_field(data, start, end):
        header['field'] += data[start:end]

    def on_header_value(data, start, end):
        header['value'] += data[start:end]

    def on_header_end():
        parts[-1]['headers'].append((header['field'].lower(), header['value']))
        header['field'] = b''
        header['value'] = b''

    def on_part_data(data, start, end):
        parts[-1]['data'].append(data[start:end])

    def on_end():
        ended.append(True)

    parser = MultipartParser(options[b'boundary'], {
        'on_part_begin': on_part_begin,
        'on_header_field': on_header_field,
        'on_header_value': on_header_value,
        'on_header_end': on_header_end,
        'on_part_data': on_part_data,
        'on_end': on_end,
    })
    try:
        parser.write(sys.stdin.buffer.read())
        parser.finalize()
    except MultipartParseError as error:
        fail('malformed: %s' % error)
    if not ended:
        fail('no closing delimiter')

    result = []
    for index, part in enumerate(parts):
        dispositions = [value for name, value in part['headers'] if name == b'content-disposition']
        if len(dispositions) != 1:
            fail('part %d has %d Content-Disposition headers' % (index, len(dispositions)))
        kind, parameters = parse_options_header(dispositions[0])
        if kind != b'form-data' or b'name' not in parameters:
            fail('part %d is not a named form-data part: %r' % (index, dispositions[0]))
        types = [value for name, value in part['headers'] if name == b'content-type']
        read = {
            'name': text(parameters[b'name']),
            'content_type': text(types[0] if types else b''),
            'value': text(b''.join(part['data'])),
        }
        if b'filename' in parameters:
            read['filename'] = text(parameters[b'filename'])
        result.append(read)
    print(json.dumps({'parts': result}))


if __name__ == '__main__':
    main()
