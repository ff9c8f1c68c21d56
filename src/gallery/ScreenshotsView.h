#pragma once

#include <QListWidget>

class DrawScreenItem;
class GetDrawImageAPI;
class ImageButton;

// The capture overlay's strip of recent screenshots: one tile per entry of the screenshot cache
// (tile i shows cache position i) and a last tile that opens the gallery. `load` mirrors the
// service's five newest screenshots into the cache, downloading the pictures it lacks, and
// rebuilds the strip from the cache; captures still on their way to the service stay in front.
//
// Each tile stands for the cache entry it shows: a click or a close reaches that entry wherever
// it has moved since, and the strip is rebuilt from the cache after every removal. A tile whose
// picture has not arrived yet restores and removes nothing. GUI thread only.
class ScreenshotsView : public QListWidget
{
    Q_OBJECT
public:
    explicit ScreenshotsView(QWidget* parent = nullptr);

    // Rebuilds every row from the cache.
    void addOpenGalleryButton();
    // Asks the service for its newest screenshots and rebuilds the strip from the reply.
    void load();

signals:
    // The tile now at cache position idx was clicked; it has a picture.
    void clickedIdx(int idx);
    // The open-gallery tile was clicked.
    void cancel();

public slots:
    // Creates, or creates anew, the tile of row i from the cache.
    void createItems(int i);

private:
    void rebuild(int thumbnails, const QList<int>& withoutPicture = {});
    void makeTile(int row, bool withPicture);
    void onListReply(GetDrawImageAPI* api);
    void onTileClicked(ImageButton* tile);
    void onTileClosed(ImageButton* tile);
    void deleteOnService(const QString& id);
    void fixSize();
};
