/* The reference for mirla-bench-parse: GMime parses each file named on the
   command line and decodes every leaf part into memory, as mirla-cli parse
   does, then prints the decoded size of each part. */

#include <gmime/gmime.h>

#include <fcntl.h>
#include <stdio.h>

static void DecodePart(GMimeObject* parent, GMimeObject* part, gpointer data)
{
    (void)parent;
    if (!GMIME_IS_PART(part))
        return;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (!content)
        return;
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, out);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    printf("%s%u", *(int*)data ? "," : "", bytes ? bytes->len : 0);
    *(int*)data = 1;
    g_object_unref(out);
}

int main(int argc, char** argv)
{
    g_mime_init();
    int rc = 0;
    for (int i = 1; i < argc; ++i) {
        GMimeStream* stream = g_mime_stream_fs_open(argv[i], O_RDONLY, 0, NULL);
        if (!stream) {
            fprintf(stderr, "cannot read %s\n", argv[i]);
            rc = 2;
            continue;
        }
        GMimeParser* parser = g_mime_parser_new_with_stream(stream);
        GMimeMessage* message = g_mime_parser_construct_message(parser, NULL);
        if (message) {
            int any = 0;
            printf("[");
            g_mime_message_foreach(message, DecodePart, &any);
            printf("]\n");
            g_object_unref(message);
        } else {
            rc = 3;
        }
        g_object_unref(parser);
        g_object_unref(stream);
    }
    g_mime_shutdown();
    return rc;
}
