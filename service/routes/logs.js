'use strict';

const { parseMultipart } = require('../lib/multipart');
const { sendError, sendFieldErrors } = require('../lib/http');

// Log archives sent from the settings window. The facts of each upload are kept with the data;
// the archive's bytes in memory (as uploaded files are), for the control API to unpack.
function logArchiveKey(id) {
    return `log-archive-${id}`;
}

module.exports = function registerLogs(router, { store, auth }) {
    router.post('/tech/log-tracker', auth, async (req, res, next) => {
        try {
            const parts = await parseMultipart(req.get('content-type'), req.rawBody);
            if (!parts) {
                sendError(res, 400, 'Expected a multipart/form-data body.');
                return;
            }
            const file = parts.find((p) => p.name === 'base_name' && p.filename !== null);
            if (!file || file.data.length === 0) {
                sendFieldErrors(res, { base_name: 'Please upload a file.' });
                return;
            }
            if (!store.data.log_uploads) store.data.log_uploads = [];
            const upload = {
                id: store.data.log_uploads.length + 1,
                id_user: req.user.id,
                file_name: file.filename,
                content_type: file.contentType,
                size: file.data.length,
                head_hex: file.data.subarray(0, 4).toString('hex'),
            };
            store.data.log_uploads.push(upload);
            store.putBlob(logArchiveKey(upload.id), Buffer.from(file.data), 'application/zip');
            store.commit();
            res.json({ success: true, id: upload.id, file_name: upload.file_name, size: upload.size });
        } catch (error) {
            next(error);
        }
    });
};
module.exports.logArchiveKey = logArchiveKey;
